// The update check command: asks the release feed whether a newer version exists.
#include "desktop/call_app_handle.hpp"
#include "ipc/update/commands.hpp"
#include "runtime/blocking.hpp"
#include "update/update_check.hpp"

namespace quorv::ipc::update_cmd {

boost::asio::awaitable<Result<dispatch::JsonOf<std::optional<update::UpdateInfo>>>> app_update_check(
    dispatch::FrontendCall& call) {
    auto app = desktop::app_handle(call);
    auto options = app ? (*app)->update_check_options() : update::UpdateCheckOptions{};
    auto found = co_await runtime::run_blocking([&options] { return update::check_for_update(options); });
    if (!found) co_return std::move(found).error();
    co_return dispatch::JsonOf<std::optional<update::UpdateInfo>>{update::to_json(*found)};
}

}  // namespace quorv::ipc::update_cmd

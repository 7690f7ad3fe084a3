// The update check command: asks the release feed whether a newer version exists.
#include "ipc/handlers.hpp"
#include "runtime/blocking.hpp"
#include "update/update_check.hpp"

namespace quorv::ipc {

boost::asio::awaitable<dispatch::CommandResult> app_update_check(dispatch::FrontendCall&) {
    auto found =
        co_await runtime::run_blocking([] { return update::check_for_update(update::UpdateCheckOptions{}); });
    if (!found) co_return std::move(found).error();
    co_return dispatch::Reply{update::to_json(*found)};
}

}  // namespace quorv::ipc

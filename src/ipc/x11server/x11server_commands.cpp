#include "ipc/x11server/commands.hpp"

#include "ipc/x11server/cancel_flag.hpp"

namespace quorv::ipc::x11server_cmd {

Result<XServerStatus> x11server_status() {
    return XServerStatus{false, false, {}};
}

Status x11server_cancel(state::AppState& state) {
    state.slot<X11ServerCancel>().requested.store(true);
    return ok_status();
}

boost::asio::awaitable<Status> x11server_install() {
    co_return make_error(Errc::refused, std::string(kNoOwnXServer));
}

boost::asio::awaitable<Status> x11server_remove() {
    co_return make_error(Errc::refused, std::string(kNoOwnXServer));
}

}  // namespace quorv::ipc::x11server_cmd

#include "ipc/rdp/window_fullscreen.hpp"

#include "desktop/call_app_handle.hpp"
#include "desktop/main_fullscreen.hpp"
#include "runtime/blocking.hpp"

namespace quorv::ipc::rdp_cmd {

boost::asio::awaitable<Status> rdp_window_fullscreen(dispatch::FrontendCall& call, state::AppState& state,
                                                     RdpFullscreenArgs& args) {
    auto app = desktop::app_handle(call);
    if (!app) co_return make_error("no main window");
    shell::WindowHost& host = (*app)->windows();
    auto flag = state.main_window_was_maximized;
    const bool on = args.on;
    // Asking the window waits for the window event loop: off the runtime's threads.
    co_return co_await runtime::run_blocking(
        [&host, flag, on] { return desktop::switch_main_fullscreen(host, *flag, on); });
}

}  // namespace quorv::ipc::rdp_cmd

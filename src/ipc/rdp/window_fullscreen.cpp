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
    std::atomic<bool>& flag = *state.main_window_was_maximized;
    const bool on = args.on;
    // Asking the window waits for the window event loop: off the runtime's threads. The job
    // captures by reference only (GCC 12 destroys an owning capture here twice; the flag's count
    // then fell to zero on the first call and later calls read and wrote freed memory).
    co_return co_await runtime::run_blocking(
        [&host, &flag, on] { return desktop::switch_main_fullscreen(host, flag, on); });
}

}  // namespace quorv::ipc::rdp_cmd

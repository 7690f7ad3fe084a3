// `quorv --headless` in miniature for the end-to-end test: the real shell (server, embedded
// page, dispatcher, single instance) with an application state, plus a back-end event
// "e2e-backend-tick" (payload: a counter) every 200 ms so that the page can see events arrive.
#include <boost/asio/steady_timer.hpp>

#include <memory>

#include "ipc/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace {

void tick(std::shared_ptr<boost::asio::steady_timer> timer, quorv::shell::Shell* shell, int n) {
    timer->expires_after(std::chrono::milliseconds(200));
    timer->async_wait([timer, shell, n](const boost::system::error_code& ec) {
        if (ec) return;
        (void)shell->emitter().emit_json("e2e-backend-tick", std::to_string(n));
        tick(timer, shell, n + 1);
    });
}

}  // namespace

int main(int argc, char** argv) {
    quorv::runtime::Runtime runtime;
    quorv::shell::ShellOptions options;
    options.headless = true;
    options.dispatch = quorv::ipc::invoke_dispatch;
    options.args.assign(argv, argv + argc);
    auto timer = std::make_shared<boost::asio::steady_timer>(runtime.executor());
    options.after_setup = [timer](quorv::shell::Shell& shell) { tick(timer, &shell, 1); };
    const int code = quorv::shell::run_shell(options, quorv::state::AppState::create(), runtime);
    timer->cancel();
    return code;
}

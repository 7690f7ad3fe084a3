#include "app/startup.hpp"

#include <signal.h>

#include <string_view>

#include "core/paths.hpp"
#include "core/thread_name.hpp"
#include "hardening/hardening.hpp"
#include "logging/fault_hook.hpp"
#include "logging/log.hpp"
#include "logging/startup.hpp"
#include "net/tls.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quorv::app {

StartOptions parse_arguments(int argc, char** argv) {
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--headless") options.headless = true;
    }
    return options;
}

namespace {

// Blocks until SIGINT or SIGTERM arrives.
void wait_for_stop_signal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    sigwait(&set, &sig);
}

}  // namespace

int run(const StartOptions& options) {
    (void)options;
    set_thread_name("main");
    // Stop signals are taken by sigwait() on the main thread; every thread started after this
    // inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const auto data_dir = app_data_dir();
    logging::init_logging(data_dir);
    logging::install_fault_hook();
    net::install_tls_defaults();
    (void)hardening::protect_process_memory();  // logs its own outcome
    QLOG_INFO("quorv_lib", "Starting Quorv application");

    runtime::Runtime runtime;
    auto state = state::AppState::create(data_dir);

    wait_for_stop_signal();
    QLOG_INFO("quorv_lib", "Quorv application stopping");
    runtime.stop();
    return 0;
}

}  // namespace quorv::app

#include "logging/fault_hook.hpp"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/thread_name.hpp"
#include "logging/log.hpp"

namespace quorv::logging {

namespace {

constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The process-wide hook state: written once by install_fault_hook, read by the handlers.
struct HookState {
    std::atomic<bool> installed{false};
    std::atomic<bool> reported{false};  // one record per process, even when faults cascade
    std::terminate_handler previous_terminate = nullptr;
    std::array<struct sigaction, kFatalSignals.size()> previous_actions{};
};

HookState& hook() {
    static HookState state;
    return state;
}

std::string_view thread_label() {
    auto name = current_thread_name();
    return name.empty() ? std::string_view("unnamed") : name;
}

// Writes the record once; later faults in the same process stay silent.
void record_fault(std::string_view description) {
    auto& h = hook();
    if (!h.installed.load() || h.reported.exchange(true)) return;
    QLOG_ERROR("quorv_lib", "Panic on thread {}: {}", thread_label(), description);
}

std::string describe_current_exception() {
    auto error = std::current_exception();
    if (!error) return "terminate called without an active exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("uncaught exception: ") + e.what();
    } catch (...) {
        return "uncaught exception of unknown type";
    }
}

void on_terminate() {
    record_fault(describe_current_exception());
    auto previous = hook().previous_terminate;
    if (previous) previous();
    std::abort();
}

std::string_view signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
    }
    return "signal";
}

void on_signal(int sig, siginfo_t* info, void*) {
    std::string description = fmt::format("fatal signal {} ({})", signal_name(sig), ::strsignal(sig));
    if (info && sig != SIGABRT && info->si_code > 0)
        description += fmt::format(" at address {}", fmt::ptr(info->si_addr));
    record_fault(description);
    // Hand over: the previous disposition takes the signal once this handler returns (the
    // signal stays blocked until then); a real fault repeats on return and reaches it the same way.
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] != sig) continue;
        struct sigaction previous = hook().previous_actions[i];
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            previous.sa_handler = SIG_DFL;
        ::sigaction(sig, &previous, nullptr);
    }
    ::raise(sig);
}

}  // namespace

void install_fault_hook() {
    auto& h = hook();
    if (h.installed.exchange(true)) return;
    h.previous_terminate = std::set_terminate(on_terminate);
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &action, &h.previous_actions[i]);
}

void fatal(std::string_view message, std::source_location where) {
    std::string description =
        fmt::format("{} at {}:{}:{}", message, where.file_name(), where.line(), where.column());
    record_fault(description);
    hook().reported.store(true);
    std::fprintf(stderr, "thread '%.*s' panicked: %s\n", static_cast<int>(thread_label().size()),
                 thread_label().data(), description.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace quorv::logging

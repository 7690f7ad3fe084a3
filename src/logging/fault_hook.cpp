/*
 * Records how the process dies, once, along two routes that share HookState. C++ failures
 * (on_terminate, fatal) go through record_fault and the normal logger; signals go through
 * on_signal, which writes prepared text with write(2). Whichever comes first sets reported, so the
 * SIGABRT that ends a terminate or fatal stop adds no second record. install_fault_hook has to run
 * after logging is set up, because it copies the logger's descriptors into outputs for the signal
 * route.
 */
#include "logging/fault_hook.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/thread_name.hpp"
#include "logging/log.hpp"
#include "logging/subscriber.hpp"

namespace quorv::logging {

namespace {

constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kMaxRawOutputs = 4;
constexpr std::size_t kPrefixCapacity = 160;

// One output of the signal path: a descriptor written with write(2) and the text that follows
// the time stamp, both fixed when the hook is installed, so the handler neither formats with
// the allocator nor takes the sinks' locks.
struct RawOutput {
    int fd = -1;
    bool ansi = false;
    std::array<char, kPrefixCapacity> prefix{};
    std::size_t prefix_size = 0;
};

// The process-wide hook state: written by install_fault_hook, read by the handlers.
struct HookState {
    std::atomic<bool> installed{false};
    std::atomic<bool> reported{false};  // one record per process, even when faults cascade
    std::terminate_handler previous_terminate = nullptr;
    std::array<struct sigaction, kFatalSignals.size()> previous_actions{};
    std::array<RawOutput, kMaxRawOutputs> outputs{};
    std::atomic<std::size_t> output_count{0};
};

// install_fault_hook calls this before it registers a handler, so the static is already built when
// on_signal asks for it.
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
    // The order matters: without the hook the flag stays clear. exchange lets one caller through
    // and sets the flag before logging, so a fault inside the logger is not recorded in turn.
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

// ---- The signal path: only async-signal-safe calls from here to on_signal. ----

// A line built in a fixed buffer; text beyond its capacity is dropped.
class RawLine {
  public:
    void add(std::string_view text) noexcept {
        std::size_t n = text.size() < buf_.size() - size_ ? text.size() : buf_.size() - size_;
        std::memcpy(buf_.data() + size_, text.data(), n);
        size_ += n;
    }
    // Digits come out lowest first, are padded with zeros and then added in reverse: 7 with width
    // 2 is stored as "70" and written as "07". The width is a minimum; longer numbers are kept
    // whole.
    void add_decimal(unsigned long value, int width) noexcept {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 24);
        while (n < width && n < 24) digits[n++] = '0';
        while (n > 0) add(std::string_view(&digits[--n], 1));
    }
    // Two digits per byte are the most a value can need, so the buffer cannot overflow. The do
    // loop gives 0 a digit too: "0x0".
    void add_hex(std::uintptr_t value) noexcept {
        char digits[2 * sizeof value];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        add("0x");
        while (n > 0) add(std::string_view(&digits[--n], 1));
    }
    std::string_view view() const noexcept { return {buf_.data(), size_}; }

  private:
    std::array<char, 1024> buf_{};
    std::size_t size_ = 0;
};

// The UTC time in the form of the log lines: 2026-12-17T01:02:03.456789Z.
void add_timestamp(RawLine& line) noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long days = now.tv_sec / 86400;
    long long secs = now.tv_sec % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    long long z = days + 719468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. For 1970-01-01 z is 719468, so era is 4, doe 135080, yoe 369, doy 306 and mp 10, which
    // gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2);
    line.add_decimal(static_cast<unsigned long>(year), 4);
    line.add("-");
    line.add_decimal(static_cast<unsigned long>(month), 2);
    line.add("-");
    line.add_decimal(static_cast<unsigned long>(day), 2);
    line.add("T");
    line.add_decimal(static_cast<unsigned long>(secs / 3600), 2);
    line.add(":");
    line.add_decimal(static_cast<unsigned long>(secs / 60 % 60), 2);
    line.add(":");
    line.add_decimal(static_cast<unsigned long>(secs % 60), 2);
    line.add(".");
    line.add_decimal(static_cast<unsigned long>(now.tv_nsec / 1000), 6);
    line.add("Z");
}

// A write may take only part of the text, so the rest is tried again. Errors other than EINTR, and
// a write of nothing, end it silently, which also rules out an endless loop.
void write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

struct SignalText {
    int sig;
    std::string_view name;
    std::string_view description;
};

// Each of kFatalSignals needs a row here; a signal without one is recorded with no name.
constexpr std::array<SignalText, 5> kSignalTexts{{
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGFPE, "SIGFPE", "Floating point exception"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGABRT, "SIGABRT", "Aborted"},
}};

// The message starts with the thread label because each output's prefix ends in "Panic on thread
// ". A null read on a thread without a name gives "unnamed: fatal signal SIGSEGV (Segmentation
// fault) at address 0x0".
void write_signal_record(int sig, const siginfo_t* info) noexcept {
    auto& h = hook();
    RawLine message;
    message.add(thread_label());
    message.add(": fatal signal ");
    for (const auto& t : kSignalTexts) {
        if (t.sig != sig) continue;
        message.add(t.name);
        message.add(" (");
        message.add(t.description);
        message.add(")");
    }
    // A positive si_code marks a fault reported by the kernel; for a signal sent with kill or
    // raise, si_addr holds no fault address.
    if (info && sig != SIGABRT && info->si_code > 0) {
        message.add(" at address ");
        message.add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    message.add("\n");
    // Pairs with the release store in snapshot_outputs, so the entries below count are seen filled
    // in.
    const std::size_t count = h.output_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count && i < kMaxRawOutputs; ++i) {
        const auto& out = h.outputs[i];
        RawLine line;
        if (out.ansi) line.add("\x1b[2m");
        add_timestamp(line);
        line.add(std::string_view(out.prefix.data(), out.prefix_size));
        line.add(message.view());
        write_all(out.fd, line.view());
    }
}

void on_signal(int sig, siginfo_t* info, void*) {
    // The calls below can change errno; the interrupted code needs its own value back if an
    // earlier handler lets it go on.
    const int saved_errno = errno;
    auto& h = hook();
    if (h.installed.load() && !h.reported.exchange(true)) write_signal_record(sig, info);
    // Hand over: the previous disposition takes the signal once this handler returns (the
    // signal stays blocked until then); a real fault repeats on return and reaches it the same way.
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] != sig) continue;
        // If an ignored signal were restored as it was, the raise below would be discarded, so the
        // default action takes its place.
        struct sigaction previous = h.previous_actions[i];
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            previous.sa_handler = SIG_DFL;
        ::sigaction(sig, &previous, nullptr);
    }
    ::raise(sig);
    errno = saved_errno;
}

// ---- End of the signal path. ----

// The outputs of the current subscriber that admit the record, with their fixed text.
void snapshot_outputs() {
    auto& h = hook();
    std::size_t count = 0;
    for (const auto& [fd, ansi] : detail::raw_outputs(Level::Error, "quorv_lib")) {
        if (count == kMaxRawOutputs) break;
        RawOutput& out = h.outputs[count];
        std::string prefix = ansi ? "\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mquorv_lib\x1b[0m\x1b[2m:\x1b[0m "
                                  : " ERROR quorv_lib: ";
        prefix += "Panic on thread ";
        out.fd = fd;
        out.ansi = ansi;
        out.prefix_size = prefix.size() < kPrefixCapacity ? prefix.size() : kPrefixCapacity;
        std::memcpy(out.prefix.data(), prefix.data(), out.prefix_size);
        ++count;
    }
    h.output_count.store(count, std::memory_order_release);
}

// An alternate signal stack with a guard page below it, in place while the thread runs.
class AlternateStack {
  public:
    AlternateStack() {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // The stack grows downwards, so the extra page goes at the low end, where an overflow
        // faults instead of writing over other memory. With 4096-byte pages 69632 bytes are mapped
        // and the usable part starts at offset 4096.
        size_ = kStackBytes + page;
        void* memory =
            ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) return;
        memory_ = memory;
        ::mprotect(memory_, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory_) + page;
        stack.ss_size = kStackBytes;
        active_ = ::sigaltstack(&stack, nullptr) == 0;
    }
    ~AlternateStack() {
        // Switched off before unmapping, or a late signal would run on memory that is gone.
        if (active_) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        if (memory_) ::munmap(memory_, size_);
    }
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

  private:
    static constexpr std::size_t kStackBytes = 64 * 1024;
    void* memory_ = nullptr;
    std::size_t size_ = 0;
    bool active_ = false;
};

}  // namespace

void prepare_thread_for_faults() {
    thread_local AlternateStack stack;
    (void)stack;
}

void install_fault_hook() {
    auto& h = hook();
    prepare_thread_for_faults();
    snapshot_outputs();
    // A second call stops here, having only refreshed the outputs. Registering again would save
    // on_signal and on_terminate as their own predecessors, and the hand-over would loop.
    if (h.installed.exchange(true)) return;
    h.previous_terminate = std::set_terminate(on_terminate);
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    // SA_ONSTACK gives the handler room when the ordinary stack is used up. SA_NODEFER is left
    // out, so the signal raised in on_signal waits until the handler returns.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &action, &h.previous_actions[i]);
}

void fatal(std::string_view message, const char* file, unsigned line, unsigned column) {
    std::string description = fmt::format("{} at {}:{}:{}", message, file, line, column);
    record_fault(description);
    // record_fault leaves the flag alone when the hook is not installed; after this line it is set
    // in both cases.
    hook().reported.store(true);
    std::fprintf(stderr, "thread '%.*s' panicked: %s\n", static_cast<int>(thread_label().size()),
                 thread_label().data(), description.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace quorv::logging

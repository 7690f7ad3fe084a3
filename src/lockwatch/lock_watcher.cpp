/*
 * One background thread turns logind's bus signals into calls on the sink. start makes an eventfd
 * for stopping and then the thread, which runs watch: it opens the system bus, subscribes to the
 * signals and loops between sd_bus_process and poll. The callbacks run inside sd_bus_process,
 * hence on that thread, and reach the sink through the shared State. The destructor makes the
 * eventfd readable and joins before the State is released. Bus trouble is logged on the thread,
 * not returned to the caller.
 */
#include "lockwatch/lock_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/thread_name.hpp"
#include "logging/fault_hook.hpp"
#include "logging/log.hpp"

namespace quorv::lockwatch {

namespace {

constexpr std::string_view kTarget = "quorv_lib::system_lock";
constexpr std::string_view kPlatformTarget = "quorv_lib::system_lock::platform";
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

std::string errno_text(int negative_errno) {
    return std::strerror(-negative_errno);
}

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct SlotDeleter {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotDeleter>;

}  // namespace

// The thread holds only a raw pointer to this, so it must be joined before the last shared_ptr
// goes; ~State then closes a descriptor that no poll uses any more.
struct LockWatcher::State {
    std::shared_ptr<LockSink> sink;
    bool locked_hint = false;  // the session's last LockedHint, watcher thread only
    int stop_fd = -1;
    std::thread thread;
    std::atomic<bool> listening{false};

    ~State() {
        if (stop_fd >= 0) ::close(stop_fd);
    }
};

namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// Leaves locked_hint alone, so a session that sends Lock and then sets LockedHint is reported
// twice; the sink has to accept repeated calls.
int on_session_lock(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<LockWatcher::State*>(userdata)->sink->system_locked();
    return 0;
}

// The value of LockedHint among the changed properties of a PropertiesChanged signal of the
// session, or nothing when it did not change (or the message has another form).
std::optional<bool> changed_locked_hint(sd_bus_message* message) {
    const char* interface = nullptr;
    // The match covers PropertiesChanged for every interface on the session's object, so signals
    // about other interfaces are dropped here.
    if (sd_bus_message_read(message, "s", &interface) < 0 || interface == nullptr ||
        std::strcmp(interface, kSession) != 0)
        return std::nullopt;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return std::nullopt;
    std::optional<bool> hint;
    // Entering returns 0 at the end of the array, which ends the loop. Each entry must be consumed
    // whole, name and value, before it is left, or the exit call fails.
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return std::nullopt;
        if (name != nullptr && std::strcmp(name, "LockedHint") == 0 &&
            sd_bus_message_enter_container(message, 'v', "b") > 0) {
            // sd-bus stores a "b" as an int, so a bool here would be overrun.
            int value = 0;
            if (sd_bus_message_read(message, "b", &value) < 0) return std::nullopt;
            hint = value != 0;
            if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return std::nullopt;
        }
        if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
    }
    return hint;
}

// LockedHint turning true counts as a lock; staying true or turning false does not.
int on_session_properties(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& state = *static_cast<LockWatcher::State*>(userdata);
    auto hint = changed_locked_hint(message);
    if (!hint) return 0;
    // Only the change to true counts: the hints true, true, false, true give two reports, for the
    // first and the last. The state starts as unlocked without asking the session.
    const bool was_locked = state.locked_hint;
    state.locked_hint = *hint;
    if (*hint && !was_locked) state.sink->system_locked();
    return 0;
}

// logind sends true before sleep and false after waking; only true is reported.
int on_prepare_for_sleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    int going_to_sleep = 0;
    if (sd_bus_message_read(message, "b", &going_to_sleep) >= 0 && going_to_sleep) {
        static_cast<LockWatcher::State*>(userdata)->sink->system_locked();
    }
    return 0;
}

// The object path of this user's session: the session named by XDG_SESSION_ID, else the
// session of this process.
std::optional<std::string> session_path(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* session_id = std::getenv("XDG_SESSION_ID");
    int r = (session_id && *session_id)
                ? sd_bus_call_method(bus, kLogind, kManagerPath, kManager, "GetSession", &error, &reply, "s",
                                     session_id)
                : sd_bus_call_method(bus, kLogind, kManagerPath, kManager, "GetSessionByPID", &error, &reply,
                                     "u", static_cast<std::uint32_t>(::getpid()));
    std::optional<std::string> path;
    if (r < 0) {
        QLOG_WARN(kPlatformTarget, "GetSessionByPID: {}", error.message ? error.message : errno_text(r));
    } else {
        const char* p = nullptr;
        // p points into the reply, so the path is copied before the reply is released below.
        if (sd_bus_message_read(reply, "o", &p) >= 0 && p) path = p;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return path;
}

void watch(LockWatcher::State& state) {
    set_thread_name("session-lock-watch");
    logging::prepare_thread_for_faults();
    sd_bus* raw = nullptr;
    int r = sd_bus_open_system(&raw);
    BusPtr bus(raw);
    if (r < 0) {
        QLOG_WARN(kPlatformTarget, "sd_bus_open_system: {}", errno_text(r));
        // Set on failure too, so that code waiting for listening() does not wait for a bus that
        // never comes.
        state.listening = true;
        return;
    }

    // Declared after bus, so the slots are released first and the matches go while the connection
    // still exists. Without a session path only the sleep subscription is made.
    SlotPtr lock_slot, hint_slot, sleep_slot;
    if (auto path = session_path(bus.get())) {
        sd_bus_slot* slot = nullptr;
        r = sd_bus_match_signal(bus.get(), &slot, nullptr, path->c_str(), kSession, "Lock", on_session_lock,
                                &state);
        if (r < 0) QLOG_WARN(kPlatformTarget, "Subscribing to the session's Lock signal: {}", errno_text(r));
        lock_slot.reset(slot);
        slot = nullptr;
        r = sd_bus_match_signal(bus.get(), &slot, nullptr, path->c_str(), kProperties, "PropertiesChanged",
                                on_session_properties, &state);
        if (r < 0) QLOG_WARN(kPlatformTarget, "Subscribing to the session's LockedHint: {}", errno_text(r));
        hint_slot.reset(slot);
    }
    {
        sd_bus_slot* slot = nullptr;
        r = sd_bus_match_signal(bus.get(), &slot, nullptr, kManagerPath, kManager, "PrepareForSleep",
                                on_prepare_for_sleep, &state);
        if (r < 0) QLOG_WARN(kPlatformTarget, "Subscribing to PrepareForSleep: {}", errno_text(r));
        sleep_slot.reset(slot);
    }
    state.listening = true;

    for (;;) {
        // Handles everything already queued, because poll looks at the socket alone and would not
        // wake for messages sd-bus has read into memory.
        do {
            r = sd_bus_process(bus.get(), nullptr);
        } while (r > 0);
        if (r < 0) {
            QLOG_WARN(kPlatformTarget, "sd_bus_process: {}", errno_text(r));
            return;
        }
        // Asked anew each turn, since the events sd-bus wants depend on whether it has output
        // waiting. revents starts at 0, so an interrupted poll does not look like a stop request.
        pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
                         {state.stop_fd, POLLIN, 0}};
        std::uint64_t usec = 0;
        int timeout_ms = -1;
        if (sd_bus_get_timeout(bus.get(), &usec) >= 0 && usec != UINT64_MAX) {
            timeout_ms = 1000;  // sd-bus asked for a wake-up; checking again within a second is enough
        }
        if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
    }
}

}  // namespace

Result<std::unique_ptr<LockWatcher>> LockWatcher::start(std::shared_ptr<LockSink> sink) {
    if (!sink) return make_error("The lock watcher has nothing to report to.");
    auto state = std::make_shared<State>();
    state->sink = std::move(sink);
    // watch never reads this counter, so it stays readable once written; a stop requested before
    // the thread reaches poll is still seen.
    state->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->stop_fd < 0) return make_error(std::error_code(errno, std::generic_category()).message());
    try {
        state->thread = std::thread([s = state.get()] { watch(*s); });
    } catch (const std::system_error& e) {
        return make_error(e.code().message());
    }
    return std::unique_ptr<LockWatcher>(new LockWatcher(std::move(state)));
}

// join waits for a sink call in progress, so the watcher must not be destroyed from within
// system_locked.
LockWatcher::~LockWatcher() {
    std::uint64_t one = 1;
    (void)!::write(state_->stop_fd, &one, sizeof one);
    if (state_->thread.joinable()) state_->thread.join();
}

bool LockWatcher::listening() const {
    return state_->listening;
}

// Null means no sink, no eventfd or no thread. A missing bus shows up later, on the thread, so a
// watcher that is not null may still follow nothing.
std::unique_ptr<LockWatcher> watch_system_lock(std::shared_ptr<LockSink> sink) {
    auto watcher = LockWatcher::start(std::move(sink));
    if (!watcher) {
        QLOG_WARN(kTarget, "Cannot follow the computer's lock state: {}", watcher.message());
        return nullptr;
    }
    return std::move(watcher).value();
}

}  // namespace quorv::lockwatch

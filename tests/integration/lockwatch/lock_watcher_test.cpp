// The lock watcher against a private system bus with a fake logind: Lock of the session,
// LockedHint turning true and PrepareForSleep(true) reach the sink; PrepareForSleep(false),
// Unlock, LockedHint staying true or turning false, and other property changes do not.
#include "lockwatch/lock_watcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/lock_notice.hpp"
#include "dispatch/call.hpp"
#include "prompts/prompts.hpp"
#include "support/temp_home.hpp"

// posix_spawn is handed the environment explicitly, and POSIX leaves the declaration of this
// variable to the program. It has to stand outside the namespaces to mean the C library's
// variable.
extern char** environ;

namespace quorv::lockwatch {
namespace {

namespace fs = std::filesystem;

// A child process whose standard output is read line by line; terminated when dropped.
class Child {
  public:
    // Needs at least the program's path in argv. If the pipe cannot be made, pid_ stays -1 and
    // out_ null, and read_line then returns an empty string.
    explicit Child(std::vector<std::string> argv) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipe's write end becomes the child's standard output; the read end is closed there
        // because only the parent reads.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // These pointers lead into the strings of argv, which live until the constructor returns
        // and so through the spawn. The list must end with a null pointer.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // posix_spawn does not search PATH, which is why the callers give full paths.
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent has just closed its own write end. If it stayed open, fgets would never see
        // the end of the output after the child's exit, and read_line would block instead of
        // returning an empty string.
        out_ = ::fdopen(fds[0], "r");
    }
    ~Child() {
        // The check matters: kill with -1 would signal every process the user may signal. Waiting
        // afterwards reaps the child, so it is gone when the destructor returns.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    // A copy would signal the same process and close the same stream a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Blocks until a line arrives or the output ends. An empty result stands for the end, a failed
    // start or a blank line alike.
    std::string read_line() {
        char buf[512];
        if (!out_ || !std::fgets(buf, sizeof buf, out_)) return {};
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }

  private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
};

// Keeps each event with its payload. The mutex is public because reports arrive on the watcher's
// side while the test reads sent, so the test has to lock it as well.
class RecordingEmitter final : public dispatch::Emitter {
  public:
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> sent;

  protected:
    Status deliver(std::string_view, std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex);
        sent.emplace_back(event, std::move(payload));
        return ok_status();
    }
};

// Counts callback calls; waits for a given count with a generous deadline.
class Counter {
  public:
    void bump() {
        std::lock_guard lock(mutex_);
        ++count_;
        cv_.notify_all();
    }
    bool wait_for(int n) {
        std::unique_lock lock(mutex_);
        // Returns at once if n has already been reached, and a count beyond n satisfies it too.
        // The tests therefore compare count() at the end to catch surplus calls.
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

// A sink that counts the reports and then runs an optional action.
class CountingSink final : public LockSink {
  public:
    // Keeps only a reference, so the Counter must outlive the sink; the tests declare it before
    // the watcher.
    explicit CountingSink(Counter& counter, std::function<void()> action = {})
        : counter_(counter), action_(std::move(action)) {}
    void system_locked() override {
        // The action runs before the count goes up. Once wait_for has returned, its effects are
        // complete and, through the counter's mutex, visible to the test's thread.
        if (action_) action_();
        counter_.bump();
    }

  private:
    Counter& counter_;
    std::function<void()> action_;
};

class LockWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::path dir = home_.root() / "dbus";
        fs::create_directories(dir);
        // The temporary stream is closed at the end of the statement, so the daemon finds a
        // complete file. The open policy lets the fake own logind's name and lets ordinary users
        // call it, which a normal system bus would refuse.
        std::ofstream(dir / "system.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type>\n"
               "<listen>unix:path="
            << (dir / "system_bus_socket").string()
            << "</listen><auth>EXTERNAL</auth>\n"
               "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow "
               "send_type=\"method_call\"/>"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        // --nofork keeps the daemon as the direct child, so that Child can end it, and
        // --print-address=1 writes the address into the pipe read below.
        bus_ = std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--config-file=" + (dir / "system.conf").string(), "--nofork",
            "--nopidfile", "--print-address=1"});
        address_ = bus_->read_line();
        ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        ::unsetenv("XDG_SESSION_ID");
        // DBUS_SYSTEM_BUS_ADDRESS now leads this process to the private bus, and the session id of
        // the surrounding desktop has been removed so that it cannot affect the watcher.
        logind_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/python3", QUORV_FAKE_LOGIND, address_});
        // Holds the test back until the fake reports itself ready; a call sent earlier could find
        // nobody behind logind's name.
        ASSERT_EQ(logind_->read_line(), "ready");
    }

    // Calls a method of the fake's control interface.
    void control(const char* method, const char* signature = nullptr, int flag = 0) {
        // Each call uses a connection of its own, apart from the watcher's, and waits for the
        // fake's reply. Calls made one after another thus reach the fake in that order. Without a
        // signature no argument is sent; flag is an int because sd-bus reads a D-Bus boolean from
        // the variable arguments as one.
        sd_bus* bus = nullptr;
        ASSERT_GE(sd_bus_open_system(&bus), 0);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = signature ? sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.example.FakeLogin1.Control", method, &error, nullptr,
                                               signature, flag)
                          : sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.example.FakeLogin1.Control", method, &error, nullptr, "");
        // Does not return on failure, so the error and the connection are still released.
        EXPECT_GE(r, 0) << (error.message ? error.message : "");
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
    }

    static void wait_listening(const LockWatcher& watcher) {
        // Waits up to 6000 * 10 ms = 60 s. D-Bus does not keep signals for later subscribers, so
        // one sent before the watcher listens would be lost.
        for (int i = 0; i < 6000 && !watcher.listening(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(watcher.listening());
    }

    // Destroyed in reverse order: first the fake, then the bus it is connected to, and last the
    // directory with the socket.
    test::TempHome home_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> logind_;
    std::string address_;
};

TEST_F(LockWatcherTest, LockAndSuspendTriggerUnlockAndResumeDoNot) {
    Counter calls;
    auto watcher = LockWatcher::start(std::make_shared<CountingSink>(calls));
    ASSERT_TRUE(watcher.ok());
    wait_listening(**watcher);

    control("EmitLock");
    ASSERT_TRUE(calls.wait_for(1));

    // Signals arrive in order: if unlock or resume counted, the count would pass 2.
    control("EmitUnlock");
    control("EmitPrepareForSleep", "b", 0);
    // The flag is logind's own: 1 announces the suspend and 0 the resume. The lock makes 1, this
    // suspend 2 and the final lock 3.
    control("EmitPrepareForSleep", "b", 1);
    ASSERT_TRUE(calls.wait_for(2));
    control("EmitLock");
    ASSERT_TRUE(calls.wait_for(3));
    EXPECT_EQ(calls.count(), 3);
}

TEST_F(LockWatcherTest, ALockClearsPassphrasesAndTellsTheFrontEnd) {
    prompts::Prompts prompts;
    std::string typed = "kept";
    auto kept = prompts::protect_entered_passphrase(typed);
    ASSERT_TRUE(kept.ok());
    prompts.passphrase_memory.keep(1, std::make_shared<const prompts::EnteredPassphrase>(std::move(*kept)), 0,
                                   std::chrono::seconds(60));
    bool cancelled = false;
    // The callback gets no passphrase when the prompt is cancelled, and that is what sets the
    // flag.
    prompts.passphrases.open("pp-1", [&](std::optional<prompts::SharedPassphrase> a) { cancelled = !a; });
    RecordingEmitter emitter;
    Counter calls;
    desktop::LockNotice notice(prompts, emitter);
    // The watcher is declared last and so destroyed first, while the notice, the emitter and the
    // counter its sink refers to still exist.
    auto watcher = LockWatcher::start(std::make_shared<CountingSink>(calls, [&] { notice.system_locked(); }));
    ASSERT_TRUE(watcher.ok());
    wait_listening(**watcher);

    control("EmitLock");
    // The notice has finished by now, because the sink counts only after its action; the checks
    // below need no further waiting.
    ASSERT_TRUE(calls.wait_for(1));
    EXPECT_EQ(prompts.passphrase_memory.size(), 0u);
    EXPECT_TRUE(cancelled);
    std::lock_guard lock(emitter.mutex);
    ASSERT_EQ(emitter.sent.size(), 1u);
    EXPECT_EQ(emitter.sent[0].first, "system-locked");
    // The event carries no data, so its payload is the JSON text null.
    EXPECT_EQ(emitter.sent[0].second, "null");
}

TEST_F(LockWatcherTest, LockedHintTurningTrueCountsOnce) {
    Counter calls;
    auto watcher = LockWatcher::start(std::make_shared<CountingSink>(calls));
    ASSERT_TRUE(watcher.ok());
    wait_listening(**watcher);

    control("EmitLockedHint", "b", 1);
    ASSERT_TRUE(calls.wait_for(1));
    // Still locked, unlocked, another property: nothing. Signals arrive in order, so a lock
    // signal sent last shows whether any of them had counted.
    control("EmitLockedHint", "b", 1);
    control("EmitLockedHint", "b", 0);
    control("EmitOtherPropertyChange");
    control("EmitLock");
    // 2 is this Lock signal; the repeated true, the false and the other property added nothing.
    ASSERT_TRUE(calls.wait_for(2));
    // Locked again after an unlock: counted again.
    control("EmitLockedHint", "b", 1);
    // The false sent earlier counted for nothing but was remembered, so this true is a change
    // again and makes 3.
    ASSERT_TRUE(calls.wait_for(3));
    control("EmitLock");
    ASSERT_TRUE(calls.wait_for(4));
    EXPECT_EQ(calls.count(), 4);
}

// Here the address names a socket that does not exist. A watcher must still be returned and report
// that it is listening, so a system without a bus does not hold up the start.
TEST(LockWatcherWithoutBus, StartsAndStopsWithoutABus) {
    test::TempHome home;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home.root() / "no-bus").string()).c_str(), 1);
    // The address stays set in this process after the test; the tests of LockWatcherTest are not
    // affected, since SetUp sets their own.
    Counter calls;
    auto watcher = watch_system_lock(
        std::make_shared<CountingSink>(calls, [] { ADD_FAILURE() << "no signal can arrive without a bus"; }));
    ASSERT_NE(watcher, nullptr);
    for (int i = 0; i < 6000 && !watcher->listening(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(watcher->listening());
}

}  // namespace
}  // namespace quorv::lockwatch

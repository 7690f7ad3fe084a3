/*
 * Exercises the registry that lets later sessions reuse a live connection under a ControlPath:
 * registration, lookup by destination key, closing of idle masters, and the coroutine that sweeps
 * for them. Most tests register a fake connection through a small fixture, drop or close its
 * handle, then move a manual clock and sweep by hand, so persist times pass without real waiting.
 * Results are read from a probe that outlives the connection, from the registry's contents, and
 * from log lines written on the test's thread. The last two tests run the sweeper itself, one on a
 * polled io_context and one on a real runtime with the process-wide registry.
 */
#include "ssh/control/masters.hpp"

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

#include <thread>
#include "support.hpp"

namespace quorv::ssh::control {
namespace {

using std::chrono::seconds;
using test::FakeShared;
using test::ThreadLog;

// By default nothing is held by ControlPersist, so a test that wants the registry to keep a master
// alive must say so. The %C stays as it is: these tests look the path up, and find it in the log,
// in exactly this form.
ControlSettings settings(ControlMasterMode mode, ControlPersist persist = ControlPersist::not_held(),
                         std::string path = "/tmp/cm-%C") {
    return ControlSettings{std::move(path), mode, persist};
}

const std::string kKey = control_master_key("alice", "Example.org", 22);

// A registry whose sweeper start is only counted; the tests sweep it by hand.
struct Registry {
    // Only lends its executor to add(); it is never run, since the counting starter below launches
    // nothing on it.
    boost::asio::io_context io;
    int starts = 0;
    ControlMasterRegistry masters{
        [this](ControlMasterRegistry&, const boost::asio::any_io_executor&) { ++starts; }};
    runtime::ManualClock clock;

    // The fake keeps its own handle after this call, which plays the terminal or session using the
    // connection. Resetting that handle is how a test ends the last use.
    void add(const ControlSettings& s, const FakeShared& connection,
             std::vector<std::shared_ptr<SharedConnection>> hops = {}, std::string key = kKey) {
        masters.add(io.get_executor(), s, connection.handle, std::move(hops), std::move(key));
    }
    // The clock moves before the sweep, so `step` is the time that sweep sees as passed since the
    // one before it.
    void sweep_after(std::chrono::steady_clock::duration step) {
        clock.advance(step);
        masters.sweep(clock.steady_now());
    }
};

TEST(ControlMasters, ALiveMasterIsFoundForItsKeyWithTheConfirmFlagOfItsMode) {
    // Asking affects only the confirm flag handed to whoever finds the master; all four modes
    // register it.
    const std::pair<ControlMasterMode, bool> cases[] = {
        {ControlMasterMode::yes, false},
        {ControlMasterMode::auto_, false},
        {ControlMasterMode::ask, true},
        {ControlMasterMode::autoask, true},
    };
    for (const auto& [mode, confirm] : cases) {
        ThreadLog log;
        Registry r;
        FakeShared master, hop;
        r.add(settings(mode), master, {hop.handle});
        EXPECT_EQ(log.count("ControlMaster: sessions to ControlPath /tmp/cm-%C share this connection"), 1u);
        // Spelled in other capitals than kKey, so the lookup succeeds only because host case does
        // not count.
        auto found = r.masters.find("/tmp/cm-%C", control_master_key("alice", "EXAMPLE.ORG", 22));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->connection, master.handle);
        EXPECT_EQ(found->jump_hosts, std::vector<std::shared_ptr<SharedConnection>>{hop.handle});
        EXPECT_EQ(found->confirm, confirm);
    }
}

TEST(ControlMasters, NoModeOrNoPathRegistersNothing) {
    Registry r;
    FakeShared master;
    // A mode of `no` wins over ControlPersist: even `forever` does not make the registry take the
    // connection.
    r.add(settings(ControlMasterMode::no, ControlPersist::forever()), master);
    // Goes round the fixture because settings() cannot leave the path out.
    r.masters.add(r.io.get_executor(), ControlSettings{std::nullopt, ControlMasterMode::auto_, {}},
                  master.handle, {}, kKey);
    EXPECT_EQ(r.masters.size(), 0u);
    EXPECT_EQ(r.starts, 0);
    EXPECT_FALSE(r.masters.find("/tmp/cm-%C", kKey).has_value());
}

TEST(ControlMasters, AnotherDestinationIsWarnedAboutAndTheEntryStays) {
    // Each key differs from kKey in a single part: the case of the user, the host, or the port.
    // One difference is enough to refuse sharing, since a match would run a session on the wrong
    // account or machine.
    const std::string others[] = {control_master_key("Alice", "example.org", 22),
                                  control_master_key("alice", "example.net", 22),
                                  control_master_key("alice", "example.org", 2222)};
    for (const auto& other : others) {
        ThreadLog log;
        Registry r;
        FakeShared master;
        r.add(settings(ControlMasterMode::auto_), master);
        EXPECT_FALSE(r.masters.find("/tmp/cm-%C", other).has_value());
        std::string line =
            log.only("ControlPath /tmp/cm-%C belongs to a connection to alice@example.org:22, not " + other +
                     "; connecting on its own");
        EXPECT_NE(line.find("WARN"), std::string::npos) << line;
        EXPECT_NE(line.find("quorv_lib::ssh::control"), std::string::npos) << line;
        EXPECT_TRUE(r.masters.contains("/tmp/cm-%C"));
        // The refused lookup must not harm the rightful destination, which still finds its master.
        EXPECT_TRUE(r.masters.find("/tmp/cm-%C", kKey).has_value());
    }
}

TEST(ControlMasters, AnEndedMasterOrJumpHostIsRemovedByTheLookup) {
    {  // without ControlPersist the registry does not hold the master: its last holder went
        Registry r;
        FakeShared master;
        r.add(settings(ControlMasterMode::auto_), master);
        // Nobody else owns the connection, so this destroys it at once; the registry's own
        // reference did not keep it alive.
        master.handle.reset();
        EXPECT_TRUE(master.probe->destroyed);
        EXPECT_FALSE(r.masters.find("/tmp/cm-%C", kKey).has_value());
        EXPECT_EQ(r.masters.size(), 0u);
    }
    {  // held by ControlPersist, but the server ended the connection
        Registry r;
        FakeShared master;
        r.add(settings(ControlMasterMode::auto_, ControlPersist::forever()), master);
        // The handle stays held here, so the entry can only go because the connection reports
        // itself closed, not because its owner went.
        master.probe->closed = true;
        EXPECT_FALSE(r.masters.find("/tmp/cm-%C", kKey).has_value());
        EXPECT_EQ(r.masters.size(), 0u);
    }
    {  // a jump host the master runs through has gone
        Registry r;
        FakeShared master, hop;
        r.add(settings(ControlMasterMode::auto_, ControlPersist::forever()), master, {hop.handle});
        // ControlPersist holds the master but not the hops it runs through. Losing one makes the
        // master useless even though it still reports itself open.
        hop.handle.reset();
        EXPECT_FALSE(r.masters.find("/tmp/cm-%C", kKey).has_value());
        EXPECT_EQ(r.masters.size(), 0u);
    }
}

TEST(ControlMasters, ALiveMasterKeepsItsPlaceAndADeadOneIsReplaced) {
    ThreadLog log;
    Registry r;
    FakeShared first, second, third;
    r.add(settings(ControlMasterMode::auto_), first);
    // The first master is alive, so this add is refused with a log line and the entry is left
    // alone; a newcomer never pushes out a working master.
    r.add(settings(ControlMasterMode::yes), second);
    EXPECT_EQ(log.count("ControlPath /tmp/cm-%C already has a master; this connection is not shared"), 1u);
    EXPECT_EQ(r.masters.find("/tmp/cm-%C", kKey)->connection, first.handle);

    first.probe->closed = true;  // ended, though still held
    r.add(settings(ControlMasterMode::auto_), third);
    EXPECT_EQ(r.masters.find("/tmp/cm-%C", kKey)->connection, third.handle);
    // Two, for the first and the third; the second got the "already has a master" line instead.
    EXPECT_EQ(log.count("share this connection"), 2u);
}

TEST(ControlMasters, ControlPersistClosesTheIdleMasterOnceItsTimeHasPassedSinceFirstSeenIdle) {
    ThreadLog log;
    Registry r;
    FakeShared master;
    r.add(settings(ControlMasterMode::auto_, ControlPersist::after(seconds(10))), master);
    auto probe = master.probe;

    // Counted from the start of the test, the sweeps below run at 1, 21, 24, 33, 35, 44 and 45 s.
    // Those at 1 and 21 find the master in use, so neither starts the idle count, though more than
    // 10 s pass.
    r.sweep_after(seconds(1));  // the terminal that made it still holds it
    r.sweep_after(seconds(20));
    EXPECT_TRUE(r.masters.contains("/tmp/cm-%C"));
    master.handle.reset();      // the last session ends; not yet seen idle
    r.sweep_after(seconds(3));  // first seen idle: the count starts here
    r.sweep_after(seconds(9));
    EXPECT_TRUE(r.masters.contains("/tmp/cm-%C"));
    EXPECT_FALSE(probe->destroyed);

    // A lookup forgets the idle time; the count starts anew at the next sweep that sees it idle.
    r.masters.find("/tmp/cm-%C", kKey).reset();
    r.sweep_after(seconds(2));  // 11 s after first seen idle, but counted anew from here
    r.sweep_after(seconds(9));
    EXPECT_FALSE(probe->destroyed);
    EXPECT_EQ(log.count("ControlPersist"), 0u);
    // This sweep at 45 s is exactly 10 s after the new count began at 35 s; reaching the limit is
    // enough, it need not be exceeded.
    r.sweep_after(seconds(1));
    EXPECT_TRUE(probe->destroyed);
    EXPECT_FALSE(r.masters.contains("/tmp/cm-%C"));
    std::string line = log.only("ControlPersist: closing the idle master for /tmp/cm-%C");
    EXPECT_NE(line.find("INFO"), std::string::npos) << line;
    EXPECT_NE(line.find("quorv_lib::ssh::control"), std::string::npos) << line;
}

TEST(ControlMasters, ASharedMasterIsNeverClosedAndUseRestartsTheIdleCount) {
    Registry r;
    FakeShared master;
    r.add(settings(ControlMasterMode::auto_, ControlPersist::after(seconds(10))), master);
    auto probe = master.probe;
    master.handle.reset();
    // With the test's handle gone the registry is the sole owner, until this lookup hands out a
    // second reference that marks the master as in use.
    auto session = r.masters.find("/tmp/cm-%C", kKey);  // a session shares it
    // 50 s in all, five times the persist time, yet no sweep may close a master that a session
    // holds.
    for (int i = 0; i < 10; ++i) r.sweep_after(seconds(5));
    EXPECT_FALSE(probe->destroyed);
    session.reset();
    r.sweep_after(seconds(5));  // first seen idle
    r.sweep_after(seconds(5));
    EXPECT_FALSE(probe->destroyed);
    auto again = r.masters.find("/tmp/cm-%C", kKey);
    r.sweep_after(seconds(5));  // in use: the idle time is forgotten
    again.reset();
    r.sweep_after(seconds(5));  // seen idle anew
    r.sweep_after(seconds(9));
    EXPECT_FALSE(probe->destroyed);
    // The idle count began at the second sweep back, so 9 + 1 = 10 s have now passed and the
    // master is closed.
    r.sweep_after(seconds(1));
    EXPECT_TRUE(probe->destroyed);
}

TEST(ControlMasters, MastersWithoutAControlPersistTimeAreNeverClosedBySweeps) {
    Registry r;
    FakeShared forever, unheld;
    r.add(settings(ControlMasterMode::auto_, ControlPersist::forever(), "/a"), forever);
    r.add(settings(ControlMasterMode::auto_, ControlPersist::not_held(), "/b"), unheld);
    auto forever_probe = forever.probe;
    forever.handle.reset();
    // Five years in total, to show that `forever` has no upper bound. "/b" survives these sweeps
    // only because the test still holds its handle.
    for (int i = 0; i < 5; ++i) r.sweep_after(std::chrono::hours(24 * 365));
    EXPECT_FALSE(forever_probe->destroyed);
    EXPECT_FALSE(unheld.probe->destroyed);
    EXPECT_EQ(r.masters.size(), 2u);
    // The sweeps did not disconnect it either; a probe could otherwise show a closed connection
    // that was not yet destroyed.
    EXPECT_EQ(unheld.probe->disconnects, 0);

    // Without ControlPersist the master lives as long as its sessions; the sweep drops the dead entry.
    unheld.handle.reset();
    EXPECT_TRUE(unheld.probe->destroyed);
    r.sweep_after(seconds(5));
    EXPECT_FALSE(r.masters.contains("/b"));
    EXPECT_TRUE(r.masters.contains("/a"));
}

TEST(ControlMasters, TheSweepRemovesEndedMastersButDoesNotWaitForABusyOne) {
    Registry r;
    FakeShared master;
    r.add(settings(ControlMasterMode::auto_, ControlPersist::forever()), master);
    master.probe->closed = true;
    {
        // The sweep must look at the lock without waiting: this guard is held by the same thread,
        // so a waiting sweep would never return. The entry is simply left for a later sweep, which
        // runs once the guard's scope has ended.
        auto busy = master.handle->lock.try_lock();  // a channel is being opened on it
        ASSERT_TRUE(busy.has_value());
        r.sweep_after(seconds(5));
        EXPECT_TRUE(r.masters.contains("/tmp/cm-%C"));
    }
    r.sweep_after(seconds(5));
    EXPECT_FALSE(r.masters.contains("/tmp/cm-%C"));
}

TEST(ControlMasters, OnlyTheFirstRegistrationStartsTheSweeper) {
    Registry r;
    EXPECT_EQ(r.starts, 0);
    FakeShared a, b, c;
    // Three different paths, so each call is a registration of its own and not one refused for a
    // taken path.
    r.add(settings(ControlMasterMode::auto_, ControlPersist::forever(), "/a"), a);
    r.add(settings(ControlMasterMode::yes, ControlPersist::not_held(), "/b"), b);
    r.add(settings(ControlMasterMode::ask, ControlPersist::after(seconds(3)), "/c"), c);
    EXPECT_EQ(r.starts, 1);
    EXPECT_TRUE(r.masters.sweeper_started());
}

TEST(ControlMasters, TheSweeperClosesAPersistedMasterBetweenItsTimeAndOneSweepLater) {
    ThreadLog log;
    boost::asio::io_context io;
    runtime::ManualClock clock;
    // Ticks once at the start and then every sweep period, driven by advance() on the same clock
    // the sweeper reads for idle times.
    ManualTicker ticker(clock, kSweepPeriod, /*first_at_once=*/true);
    int starts = 0;
    // The coroutine refers to the registry, ticker and clock, all locals of this test, so it has
    // to be ended through this signal before they are destroyed.
    boost::asio::cancellation_signal stop;  // the production sweeper runs until the process ends
    ControlMasterRegistry masters(
        [&](ControlMasterRegistry& registry, const boost::asio::any_io_executor& executor) {
            ++starts;
            boost::asio::co_spawn(executor, run_master_sweeper(registry, ticker, clock),
                                  boost::asio::bind_cancellation_slot(stop.slot(), boost::asio::detached));
        });
    FakeShared master;
    auto probe = master.probe;
    masters.add(io.get_executor(), settings(ControlMasterMode::auto_, ControlPersist::after(seconds(30))),
                master.handle, {}, kKey);
    io.poll();  // the first sweep, at once: the terminal still holds the master
    ticker.advance(seconds(2));
    master.handle.reset();  // the last session ends 2 s in
    std::chrono::seconds elapsed(2);
    // The 60 s bound ends the loop with a failed expectation, instead of a hang, if the master is
    // never closed.
    while (!probe->destroyed && elapsed < seconds(60)) {
        ticker.advance(seconds(1));
        elapsed += seconds(1);
        // A poll that runs out of work leaves the context stopped, and a stopped context runs
        // nothing until it is restarted.
        io.restart();
        io.poll();
    }
    // Sweeps at 5, 10, ...: first seen idle at 5 s, closed at the sweep 30 s after that.
    EXPECT_EQ(elapsed, seconds(35));
    EXPECT_EQ(log.count("ControlPersist: closing the idle master for /tmp/cm-%C"), 1u);
    EXPECT_EQ(starts, 1);
    // Emitting only requests the end; the restart and poll after it let the coroutine actually
    // finish while its references are still valid.
    stop.emit(boost::asio::cancellation_type::terminal);
    io.restart();
    io.poll();
}

TEST(ControlMasters, TheProcessRegistryStartsItsSweeperOnTheRuntimeWithTheFirstMaster) {
    // The process's registry is shared by the whole test program: this is its only user here.
    ASSERT_FALSE(process_control_masters().sweeper_started());
    runtime::Runtime rt(2, 1);
    FakeShared ended, live;
    ended.probe->closed = true;  // the server hung up right after it was registered
    const std::string key = control_master_key("bob", "Host", 2022);
    register_control_master(rt.executor(),
                            settings(ControlMasterMode::auto_, ControlPersist::forever(), "/p/ended"),
                            ended.handle, {}, key);
    register_control_master(rt.executor(),
                            settings(ControlMasterMode::auto_, ControlPersist::forever(), "/p/live"),
                            live.handle, {}, key);
    EXPECT_TRUE(process_control_masters().sweeper_started());
    // Its first sweep comes at once and drops the ended master.
    const auto give_up = std::chrono::steady_clock::now() + seconds(4);  // within the first period
    while (process_control_masters().contains("/p/ended") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(process_control_masters().contains("/p/ended"));
    // Registered as "Host" and looked up as "host": the process-wide lookup matches keys the same
    // way.
    auto found = find_control_master("/p/live", control_master_key("bob", "host", 2022));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->connection, live.handle);
    live.probe->closed = true;  // an ended master goes at the next sweep, even while still held
    // Called by hand so the test need not wait a whole period for the background sweeper.
    sweep_idle_masters(std::chrono::steady_clock::now());
    EXPECT_FALSE(process_control_masters().contains("/p/live"));
    // Removal from the registry gives up only its own reference; the handle held here keeps the
    // object alive.
    EXPECT_FALSE(live.probe->destroyed);
}

}  // namespace
}  // namespace quorv::ssh::control

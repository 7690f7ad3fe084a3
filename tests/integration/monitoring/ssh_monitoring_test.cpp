// Monitoring a host over a terminal's SSH connection to OpenSSH's sshd on 127.0.0.1, started by
// the test as the unprivileged key user. The host is this machine, so the samples are checked
// against its own readings; the users come from a stand-in `w` first on the sessions' PATH
// (there is no utmp file here).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "ssh/client/exec.hpp"
#include "ssh_monitoring_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorv::monitoring::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

TEST_F(SshMonitoring, TheFirstSampleIsThisMachinesOwn) {
    auto& log = quorv::test::LogCapture::get("debug");
    // The stand-in `w` is what the sessions' shell finds first.
    auto handle = register_connection("probe");
    ASSERT_TRUE(handle);
    auto seen = rt_.block_on(ssh::client::exec_command(handle, "echo \"$PATH\"; command -v w"));
    ASSERT_TRUE(seen) << seen.message();
    EXPECT_EQ(*seen, path_ + "\n" + (bin_.path() / "w").string() + "\n");

    auto started = app_.call("monitoring_start", {{"connectionId", "conn-1"}});
    ASSERT_TRUE(started.resolved) << started.json;
    EXPECT_EQ(started.json, "null");
    std::string refused;
    // Asked straight after the start, before a first cycle has stored anything: a started poller
    // without a sample is answered just like an unknown id.
    EXPECT_FALSE(app_.stats("conn-1", &refused));
    EXPECT_EQ(refused, "No monitoring data for connection: conn-1");

    auto stats = app_.first_stats("conn-1");
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->at("ramTotal").to_number<std::uint64_t>(), local_mem_total());
    EXPECT_EQ(stats->at("disk").as_double(), local_disk_percent());
    const double cpu = stats->at("cpu").as_double();
    EXPECT_GE(cpu, 0.0);
    EXPECT_LE(cpu, 100.0);
    // The figure is a whole percentage, though it is carried as a double.
    EXPECT_EQ(cpu, std::round(cpu));
    EXPECT_LE(stats->at("ramUsed").to_number<std::uint64_t>(), local_mem_total());
    EXPECT_EQ(stats->at("users"), json::parse(R"j(["adam@pts/0","zoe@pts/1 (192.0.2.20)"])j"));
    // Waits, because having the stored sample does not prove that its event has reached the shell
    // yet.
    ASSERT_TRUE(eventually([&] { return app_.events_named("monitoring-conn-1") >= 1; }));

    EXPECT_EQ(log.count("Starting monitoring for connection conn-1"), 1u);
    EXPECT_EQ(log.count("Started monitoring for conn-1"), 1u);
    EXPECT_EQ(log.count("Monitoring loop starting for conn-1"), 1u);
    EXPECT_GE(log.count("Monitoring data: "), 1u);
    EXPECT_GE(log.count({"Monitoring data: ", "sections: 3"}), 1u);
}

TEST_F(SshMonitoring, ASecondStartReplacesThePollerAndAnUnknownIdIsRefused) {
    auto& log = quorv::test::LogCapture::get("debug");
    // The searches below depend on the order of records, so those of earlier tests must be gone.
    log.clear();
    ASSERT_TRUE(app_.call("monitoring_start", {{"connectionId", "conn-1"}}).resolved);
    ASSERT_TRUE(app_.call("monitoring_start", {{"connectionId", "conn-1"}}).resolved);
    // Each search begins where the last one matched, which proves the order started, stopped,
    // started: the second start ends the old poller before it reports its own.
    const std::size_t first = log.find("Started monitoring for conn-1");
    const std::size_t stopped = log.find("Stopped monitoring for conn-1", first);
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_NE(log.find("Started monitoring for conn-1", stopped), std::string::npos);
    std::size_t pollers = 0;
    app_.with_collector([&](MonitoringCollector& c) { pollers = c.count(); });
    EXPECT_EQ(pollers, 1u);

    // The id leaves the registry: a new start is refused and the running poller goes on.
    unregister("conn-1");
    auto refused = app_.call("monitoring_start", {{"connectionId", "conn-1"}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.json, R"("Connection not found: conn-1")");
    // Still the one record from the replacement above: the refused start returned without touching
    // the running poller.
    EXPECT_EQ(log.count("Stopped monitoring for conn-1"), 1u);
    bool running = false;
    app_.with_collector([&](MonitoringCollector& c) { running = c.running("conn-1"); });
    EXPECT_TRUE(running);
    EXPECT_TRUE(app_.first_stats("conn-1")) << "the running poller still samples";
}

TEST_F(SshMonitoring, StopRemovesTheSample) {
    auto& log = quorv::test::LogCapture::get("debug");
    ASSERT_TRUE(app_.call("monitoring_start", {{"connectionId", "conn-1"}}).resolved);
    ASSERT_TRUE(app_.first_stats("conn-1"));
    auto stopped = app_.call("monitoring_stop", {{"connectionId", "conn-1"}});
    ASSERT_TRUE(stopped.resolved);
    EXPECT_EQ(stopped.json, "null");
    std::string refused;
    // Stopping drops the stored sample as well, so a stopped id gets the same answer as one that
    // never had a sample.
    EXPECT_FALSE(app_.stats("conn-1", &refused));
    EXPECT_EQ(refused, "No monitoring data for connection: conn-1");

    // Clears the first stop's records, so the counts below belong to the second stop alone.
    log.clear();
    EXPECT_TRUE(app_.call("monitoring_stop", {{"connectionId", "conn-1"}}).resolved);
    EXPECT_EQ(log.count("Stopping monitoring for connection conn-1"), 1u);
    // Stopping an id without a poller still succeeds. The request is logged, but no "Stopped"
    // record follows because there was nothing to stop.
    EXPECT_EQ(log.count("Stopped monitoring for conn-1"), 0u);
}

TEST_F(SshMonitoring, ADisconnectKeepsTheLastSampleAndWarnsEveryCycle) {
    auto& log = quorv::test::LogCapture::get("debug");
    ASSERT_TRUE(app_.call("monitoring_start", {{"connectionId", "conn-1"}}).resolved);
    auto last = app_.first_stats("conn-1");
    ASSERT_TRUE(last);
    auto disconnected = app_.call("ssh_disconnect", {{"connectionId", "conn-1"}});
    ASSERT_TRUE(disconnected.resolved) << disconnected.json;
    // A sample stored while the disconnect went out is the last one.
    ASSERT_TRUE(eventually([&] { return log.count("Monitoring command failed for conn-1: ") >= 1; })) << [&] {
        // Runs only if the wait failed, and then puts the whole captured log into the message.
        std::string all;
        for (const auto& line : log.lines()) all += line + "\n";
        return all;
    }();
    // Read again after the first failure, because a cycle may have replaced the earlier sample in
    // the meantime.
    last = app_.stats("conn-1");
    ASSERT_TRUE(last);
    // A second failure shows that the loop goes on after the first, and gives it a full failing
    // cycle in which it could have changed the sample.
    ASSERT_TRUE(eventually([&] { return log.count("Monitoring command failed for conn-1: ") >= 2; }));
    // Compares optionals, so a sample that had been removed would fail here too.
    EXPECT_EQ(app_.stats("conn-1"), last);
    // Gives the index of the first matching record, which is then used to fetch that line and
    // check its level.
    const std::size_t warned = log.find("Monitoring command failed for conn-1: ");
    EXPECT_NE(log.lines().at(warned).find("WARN"), std::string::npos) << log.lines().at(warned);
}

TEST_F(SshMonitoring, AnIdTheEmitterRefusesStillGetsItsSample) {
    // The dot is what sets this id apart from "conn-1", whose events do arrive.
    ASSERT_TRUE(register_connection("conn.1"));
    ASSERT_TRUE(app_.call("monitoring_start", {{"connectionId", "conn.1"}}).resolved);
    ASSERT_TRUE(app_.first_stats("conn.1"));
    // The sample was stored although no event of that name reached the shell, so storing does not
    // depend on a successful emit.
    EXPECT_EQ(app_.events_named("monitoring-conn.1"), 0u);
}

}  // namespace
}  // namespace quorv::monitoring::test

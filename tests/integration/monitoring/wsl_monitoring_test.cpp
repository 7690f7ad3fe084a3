// Monitoring a WSL distribution on a machine without WSL, and over a stand-in wsl.exe first on the
// process's PATH that drops "-d NAME" and "-e" and runs the rest here: the full script then runs
// through `sh -c` on this machine, so its sample is checked against this machine's readings. The
// pollers wait on a manual clock: each cycle runs when the test moves the clock on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "monitoring_fixture.hpp"
#include "peers/process.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "wsl/run_wsl.hpp"

namespace quorv::monitoring::test {
namespace {

using namespace std::chrono_literals;

// Sets PATH for the whole test (before the application's threads start) and puts it back after.
class WslMonitoring : public ::testing::Test {
  protected:
    explicit WslMonitoring(const std::string& stand_in = {}) {
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "";
        if (!stand_in.empty()) {
            std::ofstream out(bin_.path() / "wsl.exe");
            out << stand_in;
            out.close();
            ::chmod((bin_.path() / "wsl.exe").c_str(), 0755);
        }
        const std::string path = stand_in.empty() ? "/usr/bin:/bin" : bin_.path().string() + ":/usr/bin:/bin";
        ::setenv("PATH", path.c_str(), 1);
        app_ = std::make_unique<MonitoringApp>();
        app_->with_collector([this](MonitoringCollector& c) { c.set_pacing(pacing_); });
    }
    ~WslMonitoring() override {
        app_.reset();
        ::setenv("PATH", old_path_.c_str(), 1);
    }

    // Waits for the poller to finish a cycle (it then waits the period) and starts the next one.
    void next_cycle() {
        ASSERT_TRUE(eventually([&] { return pacing_->waiting() == 1; }));
        pacing_->advance(3s);
    }
    std::string args_seen() const {
        std::ifstream in(bin_.path() / "args");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string old_path_;
    testpeers::TempDir bin_{"quorv-monitor-wsl"};
    runtime::ManualClock clock_;
    std::shared_ptr<ManualPacing> pacing_ = std::make_shared<ManualPacing>(clock_);
    std::unique_ptr<MonitoringApp> app_;
};

class WithoutWsl : public WslMonitoring {};

TEST_F(WithoutWsl, AnswersAsAMachineWithoutWsl) {
    auto& log = quorv::test::LogCapture::get("debug");
    log.clear();
    runtime::Runtime rt(1, 1);
    auto direct = rt.block_on(wsl::run_wsl({"-e", "true"}, std::chrono::milliseconds(20000)));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.message(), "Failed to execute wsl.exe: No such file or directory");

    auto started = app_->call("monitoring_start_wsl", {{"connectionId", "w1"}, {"distro", "Ubuntu"}});
    ASSERT_TRUE(started.resolved) << started.json;
    EXPECT_EQ(started.json, "null");
    for (int i = 0; i < 3; ++i) next_cycle();
    ASSERT_TRUE(eventually([&] { return pacing_->waiting() == 1; }));
    std::string refused;
    EXPECT_FALSE(app_->stats("w1", &refused));
    EXPECT_EQ(refused, "No monitoring data for connection: w1");
    // The two start records, and nothing from the failing cycles.
    std::size_t about_w1 = 0;
    for (const std::string& line : log.lines())
        if (line.find("w1") != std::string::npos) ++about_w1;
    EXPECT_EQ(about_w1, 2u);
    EXPECT_EQ(log.count("Starting WSL monitoring for w1 (Ubuntu)"), 1u);
    EXPECT_EQ(log.count("Started WSL monitoring for w1 (Ubuntu)"), 1u);
}

// Records its arguments, drops "-d NAME" and "-e", runs the rest.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "PATH=/usr/bin:/bin; export PATH\n"
    "printf '[%s]' \"$@\" >> \"$(dirname \"$0\")/args\"; echo >> \"$(dirname \"$0\")/args\"\n"
    "if [ \"$1\" = -d ]; then shift 2; fi\n"
    "if [ \"$1\" = -e ]; then shift; fi\n"
    "exec \"$@\"\n";

class StandInWsl : public WslMonitoring {
  protected:
    StandInWsl() : WslMonitoring(kStandIn) {}
};

TEST_F(StandInWsl, TheFullScriptRunsHereAndGivesThisMachinesSample) {
    ASSERT_TRUE(app_->call("monitoring_start_wsl", {{"connectionId", "w2"}, {"distro", ""}}).resolved);
    auto stats = app_->first_stats("w2");
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->at("ramTotal").to_number<std::uint64_t>(), local_mem_total());
    EXPECT_EQ(stats->at("disk").as_double(), local_disk_percent());
    const double cpu = stats->at("cpu").as_double();
    EXPECT_GE(cpu, 0.0);
    EXPECT_LE(cpu, 100.0);
    EXPECT_TRUE(stats->at("users").as_array().empty());
    // No distribution named: no "-d"; the script begins with the marker line.
    EXPECT_EQ(args_seen().substr(0, 47), "[-e][sh][-c][echo '===QUORV_SAMPLE==='; c1=$(he");

    ASSERT_TRUE(app_->call("monitoring_start_wsl", {{"connectionId", "w2"}, {"distro", "Debian"}}).resolved);
    ASSERT_TRUE(eventually([&] {
        return args_seen().find("\n[-d][Debian][-e][sh][-c][echo '===QUORV_SAMPLE==='; c1=") !=
               std::string::npos;
    }));
}

class SixSections : public WslMonitoring {
  protected:
    SixSections()
        : WslMonitoring(
              "#!/bin/sh\necho '===QUORV_SAMPLE==='\n"
              "for i in 1 2 3 4 5; do echo x; echo '===QUORV_SEP==='; done; echo x\n") {}
};

TEST_F(SixSections, StoreNothing) {
    ASSERT_TRUE(app_->call("monitoring_start_wsl", {{"connectionId", "w3"}, {"distro", ""}}).resolved);
    for (int i = 0; i < 2; ++i) next_cycle();
    ASSERT_TRUE(eventually([&] { return pacing_->waiting() == 1; }));
    EXPECT_FALSE(app_->stats("w3"));
    EXPECT_EQ(app_->events_named("monitoring-w3"), 0u);
}

}  // namespace
}  // namespace quorv::monitoring::test

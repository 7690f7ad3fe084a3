// The pollers' rhythm on a manual clock, over scripted hosts: the half-second pause between the
// snapshots, the three seconds between cycles, the network rate over the time the snapshots'
// answers actually lie apart, what a failed script leaves, and the WSL poller's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitoring/collector.hpp"
#include "monitoring/sampling.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorv::monitoring {
namespace {

using namespace std::chrono_literals;

// Waits (at most a minute) until `done` holds.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

const std::string kScriptOutput =
    "MemTotal: 1000 kB\nMemAvailable: 750 kB\n===QUORV_SEP===\n"
    "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/vda 10 5 5 56% /\n===QUORV_SEP===\n"
    "bob tty1 -\n";

// A host that answers the five commands of a cycle from a script; the second network answer comes
// `round_trip` after the first one's pause has ended.
struct ScriptedHost {
    ManualPacing* pacing = nullptr;
    std::chrono::nanoseconds round_trip{0};
    std::mutex mutex;
    std::vector<std::string> commands;
    int cpu_reads = 0;
    int net_reads = 0;
    bool script_fails = false;
    // Runs as the script's answer is handed back.
    std::function<void()> on_script;

    std::size_t count() {
        std::lock_guard lock(mutex);
        return commands.size();
    }

    Result<std::string> answer(const std::string& command) {
        std::lock_guard lock(mutex);
        commands.push_back(command);
        // A login that greets before every command, as a host's ForceCommand may.
        const std::string greeting = "Welcome\ncpu  1 1 1\n===QUORV_SEP===\n===QUORV_SAMPLE===\n";
        if (command == marked(kCpuSnapshotCommand)) {
            const int n = cpu_reads++;
            return greeting + (n % 2 == 0 ? std::string("cpu  100 0 100 800 0 0 0 0 0 0\n")
                                          : std::string("cpu  150 0 150 850 0 0 0 0 0 0\n"));
        }
        if (command == marked(kNetSnapshotCommand)) {
            const int n = net_reads++;
            if (n % 2 == 1) pacing->advance(round_trip);
            return greeting + (n % 2 == 0 ? std::string("eth0: 0 0 0 0 0 0 0 0 0 0\n")
                                          : std::string("eth0: 1500 0 0 0 0 0 0 0 750 0\n"));
        }
        if (command == marked(kLightSamplingScript)) {
            if (script_fails) return make_error("Channel error: the connection is closed");
            if (on_script) on_script();
            return greeting + kScriptOutput;
        }
        return make_error("unexpected command " + command);
    }
};

struct Fixture {
    runtime::Runtime rt{2, 1};
    runtime::ManualClock clock;
    std::shared_ptr<ManualPacing> pacing = std::make_shared<ManualPacing>(clock);
    std::shared_ptr<StatsTable> stats = std::make_shared<StatsTable>();
    std::mutex mutex;
    std::vector<std::string> events;
    MonitoringCollector collector;

    Fixture() { collector.set_pacing(pacing); }
    // The pollers still running are stopped, and waited for while the runtime runs: each lets go of
    // what it was given (`watch`) once it has ended.
    ~Fixture() {
        for (const std::string& id : collector.ids()) collector.stop(id);
        EXPECT_TRUE(eventually([&] {
            return std::all_of(watched.begin(), watched.end(), [](const auto& w) { return w.expired(); });
        })) << "a poller did not end";
    }
    void watch(const std::shared_ptr<void>& held) { watched.push_back(held); }
    std::vector<std::weak_ptr<void>> watched;

    records::EventSink sink() {
        return [this](std::string_view name, std::string payload) {
            std::lock_guard lock(mutex);
            events.push_back(std::string(name) + " " + payload);
        };
    }
    std::size_t event_count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::optional<HostStats> sample(const std::string& id) {
        return rt.block_on([](std::shared_ptr<StatsTable> table,
                              std::string id) -> boost::asio::awaitable<std::optional<HostStats>> {
            auto read = co_await table->read();
            auto found = read->find(id);
            if (found == read->end()) co_return std::nullopt;
            co_return found->second;
        }(stats, id));
    }
};

RemoteRun over(std::shared_ptr<ScriptedHost> host) {
    return [host](std::string command) -> boost::asio::awaitable<Result<std::string>> {
        co_return host->answer(command);
    };
}

TEST(SshPoller, PausesHalfASecondThenStoresThenWaitsThreeSeconds) {
    Fixture f;
    auto host = std::make_shared<ScriptedHost>();
    host->pacing = f.pacing.get();
    host->round_trip = 250ms;
    f.clock.set_system_now(std::chrono::system_clock::time_point(1798761600000ms));
    f.collector.start(f.rt.executor(), "h1", over(host), f.stats, f.sink());

    // Two snapshots, then the pause: nothing stored yet.
    ASSERT_TRUE(eventually([&] { return f.pacing->waiting() == 1; }));
    EXPECT_EQ(host->count(), 2u);
    EXPECT_FALSE(f.sample("h1"));
    f.pacing->advance(499ms);
    EXPECT_EQ(host->count(), 2u);
    f.pacing->advance(1ms);

    // Both snapshots again and the script; the sample, then its event, then the period's wait.
    ASSERT_TRUE(eventually([&] { return f.event_count() == 1 && f.pacing->waiting() == 1; }));
    EXPECT_EQ(host->count(), 5u);
    auto sample = f.sample("h1");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->cpu, 67.0);
    EXPECT_EQ(sample->ramTotal, 1024000u);
    EXPECT_EQ(sample->disk, 56.0);
    EXPECT_EQ(sample->users, std::vector<std::string>{"bob@tty1"});
    // 1500 bytes over the 0.75 s between the two answers, not over the nominal half second.
    EXPECT_EQ(sample->netDown, 2000u);
    EXPECT_EQ(sample->netUp, 1000u);
    // Dated by the clock when stored (after the pause and the round trip), so the page can tell its age.
    EXPECT_EQ(sample->sampledAt, 1798761600750u);
    {
        std::lock_guard lock(f.mutex);
        EXPECT_EQ(f.events[0].substr(0, f.events[0].find(' ')), "monitoring-h1");
        EXPECT_NE(f.events[0].find(R"("netDown":2000)"), std::string::npos) << f.events[0];
    }

    f.pacing->advance(2999ms);
    EXPECT_EQ(host->count(), 5u);
    f.pacing->advance(1ms);
    ASSERT_TRUE(eventually([&] { return host->count() == 7u && f.pacing->waiting() == 1; }));

    // Stopped: the poller ends at its wait and lets go of its host.
    std::weak_ptr<ScriptedHost> gone = host;
    host.reset();
    f.collector.stop("h1");
    EXPECT_FALSE(f.collector.running("h1"));
    ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    EXPECT_TRUE(f.sample("h1")) << "stopping the poller alone keeps the sample";
}

TEST(SshPoller, ASampleOnItsWayWhenThePollerIsStoppedIsNotStored) {
    Fixture f;
    auto host = std::make_shared<ScriptedHost>();
    host->pacing = f.pacing.get();
    // The stop comes while the script's answer is on its way, before the poller stores it.
    host->on_script = [&f] { f.collector.stop("h4"); };
    std::weak_ptr<ScriptedHost> gone = host;
    f.collector.start(f.rt.executor(), "h4", over(host), f.stats, f.sink());
    host.reset();
    ASSERT_TRUE(eventually([&] { return f.pacing->waiting() == 1; }));
    f.pacing->advance(500ms);
    ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    EXPECT_FALSE(f.sample("h4"));
    EXPECT_EQ(f.event_count(), 0u);
}

TEST(SshPoller, AFailedScriptStoresNothingAndIsLoggedEachCycle) {
    auto& log = test::LogCapture::get("debug");
    log.clear();
    Fixture f;
    auto host = std::make_shared<ScriptedHost>();
    host->pacing = f.pacing.get();
    host->script_fails = true;
    f.watch(host);
    f.collector.start(f.rt.executor(), "h2", over(host), f.stats, f.sink());
    for (int cycle = 1; cycle <= 2; ++cycle) {
        ASSERT_TRUE(eventually([&] { return f.pacing->waiting() == 1; }));
        f.pacing->advance(500ms);
        ASSERT_TRUE(eventually([&] {
            return log.count("Monitoring command failed for h2: Channel error: the connection is closed") ==
                   static_cast<std::size_t>(cycle);
        }));
        ASSERT_TRUE(eventually([&] { return f.pacing->waiting() == 1; }));
        if (cycle == 1) f.pacing->advance(3s);
    }
    EXPECT_FALSE(f.sample("h2"));
    EXPECT_EQ(f.event_count(), 0u);
    EXPECT_EQ(log.count("Monitoring loop starting for h2"), 1u);
    EXPECT_EQ(log.count("CPU snapshot 1: total=1000, idle=800"), 2u);
    EXPECT_EQ(log.count("Monitoring data:"), 0u);
}

TEST(Collector, ASecondStartReplacesThePoller) {
    auto& log = test::LogCapture::get("debug");
    log.clear();
    Fixture f;
    auto first = std::make_shared<ScriptedHost>();
    first->pacing = f.pacing.get();
    auto second = std::make_shared<ScriptedHost>();
    second->pacing = f.pacing.get();
    f.watch(second);
    f.collector.start(f.rt.executor(), "h3", over(first), f.stats, f.sink());
    ASSERT_TRUE(eventually([&] { return f.pacing->waiting() == 1; }));
    std::weak_ptr<ScriptedHost> replaced = first;
    first.reset();
    f.collector.start(f.rt.executor(), "h3", over(second), f.stats, f.sink());
    EXPECT_EQ(f.collector.count(), 1u);
    ASSERT_TRUE(eventually([&] { return replaced.expired(); }));
    const std::size_t stopped = log.find("Stopped monitoring for h3");
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_NE(log.find("Started monitoring for h3", stopped), std::string::npos);
    EXPECT_EQ(log.count("Stopped monitoring for h3"), 1u);
    // Stopping an id without a poller says nothing.
    f.collector.stop("nothing-here");
    EXPECT_EQ(log.count("Stopped monitoring for nothing-here"), 0u);
}

TEST(WslPoller, RunsTheFullScriptUnderTheLimitEveryThreeSeconds) {
    Fixture f;
    struct Runs {
        std::mutex mutex;
        std::vector<std::vector<std::string>> args;
        std::vector<std::chrono::milliseconds> limits;
        std::string output;
    };
    auto runs = std::make_shared<Runs>();
    f.watch(runs);
    runs->output =
        "Welcome\n===QUORV_SAMPLE===\ncpu  100 0 100 800 0 0 0 0 0 0\n===QUORV_SEP===\ncpu  150 0 150 850 0 "
        "0 0 0 0 0\n"
        "===QUORV_SEP===\neth0: 0 0 0 0 0 0 0 0 0 0\n===QUORV_SEP===\n"
        "eth0: 1500 0 0 0 0 0 0 0 750 0\n===QUORV_SEP===\n" +
        kScriptOutput;
    auto count = [runs] {
        std::lock_guard lock(runs->mutex);
        return runs->args.size();
    };
    WslRun run = [runs](std::vector<std::string> args,
                        std::chrono::milliseconds limit) -> boost::asio::awaitable<Result<std::string>> {
        std::lock_guard lock(runs->mutex);
        runs->args.push_back(std::move(args));
        runs->limits.push_back(limit);
        co_return runs->output;
    };
    f.collector.start_wsl(f.rt.executor(), "w1", "Ubuntu", run, f.stats, f.sink());
    ASSERT_TRUE(eventually([&] { return f.event_count() == 1 && f.pacing->waiting() == 1; }));
    auto sample = f.sample("w1");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->netDown, 3000u);  // the script's half second
    EXPECT_EQ(sample->cpu, 67.0);
    {
        std::lock_guard lock(runs->mutex);
        EXPECT_EQ(runs->limits.at(0), 20s);
        const std::vector<std::string> expected{"-d", "Ubuntu", "-e",
                                                "sh", "-c",     marked(kFullSamplingScript)};
        EXPECT_EQ(runs->args.at(0), expected);
        // Six sections from now on: nothing stored, the sample stays.
        runs->output = runs->output.substr(0, runs->output.rfind("===QUORV_SEP==="));
    }
    f.pacing->advance(3s);
    ASSERT_TRUE(eventually([&] { return count() == 2 && f.pacing->waiting() == 1; }));
    EXPECT_EQ(f.event_count(), 1u);
    EXPECT_EQ(f.sample("w1"), sample);
    EXPECT_EQ(wsl_arguments(""), (std::vector<std::string>{"-e", "sh", "-c", marked(kFullSamplingScript)}));
}

}  // namespace
}  // namespace quorv::monitoring

/*
 * Runs the endless sampling loops, one for SSH hosts and one for WSL. An SSH cycle takes CPU and
 * network snapshots, pauses, takes them again, then runs the light script; a WSL cycle gets
 * everything from one script run. Either way the parsers build the sample, and store() dates it,
 * puts it in the shared table and then sends the event. Each loop keeps its own CPU baseline from
 * cycle to cycle.
 */
#include "monitoring/pollers.hpp"

#include <utility>

#include "logging/log.hpp"
#include "monitoring/events.hpp"
#include "monitoring/parsers.hpp"
#include "monitoring/sampling.hpp"
#include "ssh/client/exec.hpp"
#include "wsl/run_wsl.hpp"

namespace quorv::monitoring {

namespace asio = boost::asio;

RemoteRun exec_on(std::shared_ptr<ssh::SharedConnection> handle) {
    // The coroutine reads handle from the closure, not from its own frame, so the returned
    // RemoteRun must outlive each run it starts.
    return [handle = std::move(handle)](std::string command) -> asio::awaitable<Result<std::string>> {
        auto run = ssh::client::exec_command(handle, std::move(command));
        co_return co_await std::move(run);
    };
}

WslRun run_wsl_program() {
    return [](std::vector<std::string> args,
              std::chrono::milliseconds limit) -> asio::awaitable<Result<std::string>> {
        auto run = wsl::run_wsl(std::move(args), limit);
        co_return co_await std::move(run);
    };
}

std::vector<std::string> wsl_arguments(std::string_view distro) {
    std::vector<std::string> args;
    // Without "-d", WSL starts its default distribution.
    if (!distro.empty()) {
        args.emplace_back("-d");
        args.emplace_back(distro);
    }
    for (std::string_view word : {"-e", "sh", "-c"}) args.emplace_back(word);
    // The script is a single argument, the one "sh -c" takes as its command text, so it must come
    // last.
    args.emplace_back(marked(kFullSamplingScript));
    return args;
}

namespace {

// Stores the sample, lets go of the table, then announces it (a refused name is not reported).
asio::awaitable<void> store(const PollerEnv& env, HostStats sample) {
    const auto since_epoch = env.pacing->clock().system_now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which would wrap in the unsigned field; it
    // becomes 0, "not dated".
    sample.sampledAt = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    {
        auto table = co_await env.stats->write();
        // Read once the table is held, so a cancellation during the wait for it is noticed.
        // Neither the table nor the page then gets the sample.
        if (env.cancelled->load(std::memory_order_acquire)) co_return;
        table->insert_or_assign(env.id, sample);
    }
    (void)env.events.send(events::kSample, env.id, sample);
}

// A failed command, an answer without the marker and an unreadable line all end as none, so one
// lost snapshot does not stop the cycle.
asio::awaitable<std::optional<CpuSnapshot>> cpu_snapshot(RemoteRun& run) {
    auto answer = run(marked(kCpuSnapshotCommand));
    Result<std::string> out = co_await std::move(answer);
    if (!out) co_return std::nullopt;
    const std::optional<std::string_view> body = after_marker(*out);
    if (!body) co_return std::nullopt;
    co_return read_proc_stat(*body);
}

struct DatedNet {
    std::optional<NetSnapshot> snapshot;
    std::chrono::steady_clock::time_point at;
};

asio::awaitable<DatedNet> net_snapshot(RemoteRun& run, const runtime::Clock& clock) {
    auto answer = run(marked(kNetSnapshotCommand));
    Result<std::string> out = co_await std::move(answer);
    // Dated as soon as the answer is in, before it is parsed, and also when the command failed.
    DatedNet dated{std::nullopt, clock.steady_now()};
    if (out) {
        if (const std::optional<std::string_view> body = after_marker(*out))
            dated.snapshot = parse_net_dev(*body);
    }
    co_return dated;
}

}  // namespace

asio::awaitable<void> collect_host_stats(PollerEnv env, RemoteRun run) {
    CpuSnapshot baseline;
    const runtime::Clock& clock = env.pacing->clock();
    QLOG_INFO(kCollectorTarget, "Monitoring loop starting for {}", env.id);
    for (;;) {
        Snapshots s;
        s.cpu1 = co_await cpu_snapshot(run);
        DatedNet net1 = co_await net_snapshot(run, clock);
        const CpuSnapshot logged = s.cpu1.value_or(CpuSnapshot{});
        QLOG_DEBUG(kCollectorTarget, "CPU snapshot 1: total={}, idle={}", logged.total, logged.idle);
        co_await env.pacing->pause(env.policy.snapshot_pause);
        s.cpu2 = co_await cpu_snapshot(run);
        DatedNet net2 = co_await net_snapshot(run, clock);
        // With answers 620 ms apart, 62,000 bytes make 100,000 per second; the nominal 500 ms
        // would show 124,000.
        s.net1 = net1.snapshot;
        s.net2 = net2.snapshot;
        // The counters' difference over the time between the two answers, not over the nominal pause:
        // the channel round trips of the commands in between count too.
        s.net_interval = std::chrono::duration_cast<std::chrono::nanoseconds>(net2.at - net1.at);
        auto script = run(marked(kLightSamplingScript));
        Result<std::string> output = co_await std::move(script);
        if (!output) {
            // The cycle's figures are dropped; the baseline moves on all the same.
            baseline = s.cpu2.value_or(CpuSnapshot{});
            QLOG_WARN(kCollectorTarget, "Monitoring command failed for {}: {}", env.id, output.message());
        } else {
            // What the login printed before the marker line is not the host's answer.
            const std::optional<std::string_view> body = after_marker(*output);
            // Counted for the log line; ssh_sample() splits and checks the text itself.
            const std::size_t sections = body ? split_sections(*body).size() : 0;
            QLOG_INFO(kCollectorTarget, "Monitoring data: {} bytes, sections: {}", output->size(), sections);
            HostStats sample = ssh_sample(s, body, baseline);
            co_await store(env, std::move(sample));
        }
        // Reached after a failure too, so a failing host is not asked again at once. The period
        // starts when the work ends, so cycles lie further apart than the period.
        co_await env.pacing->pause(env.policy.period);
    }
}

asio::awaitable<void> collect_wsl_host_stats(PollerEnv env, std::string distro, WslRun run) {
    CpuSnapshot baseline;
    const std::vector<std::string> args = wsl_arguments(distro);
    for (;;) {
        auto answer = run(args, env.policy.wsl_limit);
        Result<std::string> output = co_await std::move(answer);
        if (output) {
            const std::optional<std::string_view> body = after_marker(*output);
            // The baseline moves only when a sample is made. After a failed run, a missing marker
            // or a wrong section count, nothing is stored, and the last sample keeps its old
            // sampledAt.
            std::optional<HostStats> sample = body ? wsl_sample(*body, baseline) : std::nullopt;
            if (sample) co_await store(env, std::move(*sample));
        }
        co_await env.pacing->pause(env.policy.period);
    }
}

}  // namespace quorv::monitoring

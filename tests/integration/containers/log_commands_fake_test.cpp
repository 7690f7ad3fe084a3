// ctr_logs and ctr_logs_stop through the real dispatcher against the fake engine, for what a real
// engine shows only slowly or not at all: a printer that never stops, a followed log that ends when
// its container stops, refusals (no such container, a container that is not running), and a page
// that stops acknowledging in the middle of a million lines.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "container/log_stream.hpp"
#include "log_commands_harness.hpp"
#include "peers/fake_engine.hpp"
#include "peers/process.hpp"
#include "stream/flow_window.hpp"
#include "support/temp_home.hpp"

namespace quorv::containers_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testpeers::fake_log_frame;
using Seen = PageChannel::Seen;

constexpr const char* kEnded = "The container is not running; nothing more will come.";

std::string logs_target(const std::string& id, const std::string& tail = "500", bool follow = true) {
    return "GET /v1.53/containers/" + id + "/logs?follow=" + (follow ? "true" : "false") +
           "&stdout=true&stderr=true&since=0&until=0&timestamps=false&tail=" + tail;
}

// The inspect answer of container `id`.
void inspected(testpeers::FakeEngineOptions& options, const std::string& id, bool tty = false,
               bool running = true) {
    options.answers["GET /v1.53/containers/" + id + "/json"] = {
        200, R"({"Id":")" + id + R"(","Config":{"Tty":)" + (tty ? "true" : "false") +
                 R"(},"State":{"Running":)" + (running ? "true" : "false") + "}}"};
}

// Numbered lines ("1\n", "2\n", ...), one frame each, `per_piece` frames to a chunk, up to `lines`
// (0: without end). `made` counts the lines handed to the socket.
struct Printer {
    std::uint64_t lines = 0;
    std::uint64_t per_piece = 500;
    std::shared_ptr<std::atomic<std::uint64_t>> made = std::make_shared<std::atomic<std::uint64_t>>(0);

    testpeers::FakeEngineStream stream() const {
        testpeers::FakeEngineStream out;
        out.content_type = "application/vnd.docker.multiplexed-stream";
        out.next = [lines = lines, per_piece = per_piece,
                    made = made](const std::atomic<bool>&) -> std::optional<std::string> {
            std::uint64_t at = made->load();
            if (lines != 0 && at >= lines) return std::nullopt;
            std::string piece;
            for (std::uint64_t i = 0; i < per_piece && (lines == 0 || at < lines); ++i)
                piece += fake_log_frame(1, std::to_string(++at) + "\n");
            made->store(at);
            return piece;
        };
        return out;
    }
};

class LogCommandsFake : public ::testing::Test {
  protected:
    void start(testpeers::FakeEngineOptions options) {
        engine_ = testpeers::FakeEngine::start(folder_.path() / "engine.sock", std::move(options),
                                               std::move(streams_));
        harness_.register_engine("k", LogCommandsHarness::engine_on_socket(engine_->socket_path().string()));
    }
    void expect_null(const test::Answer& answer) {
        EXPECT_TRUE(answer.resolved) << answer.json;
        EXPECT_EQ(answer.json, "null");
    }

    testpeers::TempDir folder_{"quorv-ctr-logs"};
    testpeers::FakeEngineStreams streams_;
    std::unique_ptr<testpeers::FakeEngine> engine_;
    LogCommandsHarness harness_;
};

TEST_F(LogCommandsFake, AFollowedLogSendsEachFrameThenTheEndLineWhenItsContainerStops) {
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    testpeers::FakeEngineOptions options;
    // Docker names no Content-Type: the container's terminal setting decides (framed here).
    testpeers::FakeEngineStream framed;
    framed.next = [stopped,
                   step = 0](const std::atomic<bool>& stopping) mutable -> std::optional<std::string> {
        if (step++ == 0)
            return fake_log_frame(1, "one\n") + fake_log_frame(2, "two \x01marked\n") +
                   fake_log_frame(1, "caf\xC3");
        if (step == 2) return fake_log_frame(1, "\xA9\n");
        while (!*stopped && !stopping) std::this_thread::sleep_for(5ms);
        return std::nullopt;
    };
    streams_[logs_target("c1")] = framed;
    inspected(options, "c1");
    // A terminal container's log is raw: each read is one piece, as it is.
    testpeers::FakeEngineStream raw;
    raw.content_type = "text/plain; charset=utf-8";
    raw.next = [step = 0](const std::atomic<bool>&) mutable -> std::optional<std::string> {
        if (step++ == 0) return std::string("$ ls\r\nbin\r\n");
        return std::nullopt;
    };
    streams_[logs_target("t1", "50")] = raw;
    inspected(options, "t1", true);
    // A container that does not run is asked without follow.
    testpeers::FakeEngineStream stopped_log;
    stopped_log.content_type = "application/octet-stream";
    stopped_log.next = [step = 0](const std::atomic<bool>&) mutable -> std::optional<std::string> {
        if (step++ == 0) return fake_log_frame(1, "last words\n");
        return std::nullopt;
    };
    streams_[logs_target("gone", "500", false)] = stopped_log;
    inspected(options, "gone", false, false);
    start(std::move(options));

    auto channel = harness_.channel(1);
    expect_null(harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", "c1", "s1", 1)));
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.messages >= 4; }));
    EXPECT_TRUE(channel->holds_for([](const Seen& s) { return s.messages == 4 && !s.ended; }, 300ms))
        << "the log is followed until its container stops";
    *stopped = true;
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
    const Seen seen = channel->seen();
    // One text per frame, U+0001 removed, a character split between two frames joined.
    const std::vector<std::string> expected = {"one\n", "two marked\n", "caf", "\xC3\xA9\n",
                                               container::log_status_line(kEnded)};
    EXPECT_EQ(seen.first_texts, expected);
    EXPECT_EQ(seen.statuses, std::vector<std::string>{kEnded});

    // A view's own tail wins over the tail argument.
    auto terminal = harness_.channel(2);
    expect_null(harness_.call(
        "ctr_logs", LogCommandsHarness::logs_args("k", "t1", "s2", 2, R"(,"tail":10,"view":{"tail":50})")));
    ASSERT_TRUE(terminal->wait_until([](const Seen& s) { return s.ended; }));
    EXPECT_EQ(terminal->seen().first_texts,
              (std::vector<std::string>{"$ ls\r\nbin\r\n", container::log_status_line(kEnded)}));

    auto stopped_channel = harness_.channel(3);
    expect_null(harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", "gone", "s3", 3)));
    ASSERT_TRUE(stopped_channel->wait_until([](const Seen& s) { return s.ended; }));
    EXPECT_EQ(stopped_channel->seen().first_texts,
              (std::vector<std::string>{"last words\n", container::log_status_line(kEnded)}));
}

TEST_F(LogCommandsFake, RefusalsOfTheCommandAndOfTheEngine) {
    testpeers::FakeEngineOptions options;
    options.answers[logs_target("busy")] = {409, R"({"message":"container busy is not running"})"};
    options.answers[logs_target("odd")] = {500, "engine trouble\n", "text/plain"};
    inspected(options, "busy");
    inspected(options, "odd");
    start(std::move(options));
    // The engine's refusals arrive as one status line; the command itself resolved null.
    struct EngineCase {
        const char* id;
        const char* status;
    };
    const EngineCase engine_cases[] = {
        {"nope", "Docker responded with status code 404: page not found"},
        {"busy", "Docker responded with status code 409: container busy is not running"},
        {"odd", "Docker responded with status code 500: engine trouble"},
    };
    std::uint32_t next_channel = 10;
    for (const auto& c : engine_cases) {
        SCOPED_TRACE(c.id);
        auto channel = harness_.channel(next_channel);
        expect_null(harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", c.id, c.id, next_channel)));
        ++next_channel;
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
        EXPECT_EQ(channel->seen().statuses, std::vector<std::string>{c.status});
        EXPECT_EQ(channel->seen().messages, 1U);
    }
    // Refusals of the call itself: nothing is started.
    struct CallCase {
        std::string args;
        std::string answer;  // the start of the rejection's text
    };
    const CallCase call_cases[] = {
        {LogCommandsHarness::logs_args("gone", "c1", "x", 20),
         R"("Not connected to that host; open it again.")"},
        {LogCommandsHarness::logs_args("k", "c1", "x", 20, R"(,"view":{"timestamps":true})"),
         R"("invalid args)"},
        {LogCommandsHarness::logs_args("k", "c1", "x", 20, R"(,"tail":-1)"), R"("invalid args)"},
        {R"({"key":"k","id":"c1","onData":{"__channel":20}})", R"("invalid args)"},
    };
    for (const auto& c : call_cases) {
        SCOPED_TRACE(c.args);
        const auto answer = harness_.call("ctr_logs", c.args);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json.substr(0, c.answer.size()), c.answer) << answer.json;
    }
    harness_.switch_containers(false);
    const auto off = harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", "c1", "x", 20));
    EXPECT_FALSE(off.resolved);
    EXPECT_EQ(off.json, "\"Containers is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.\"");
    expect_null(harness_.call("ctr_logs_stop", R"({"streamId":"never"})"));
    EXPECT_EQ(harness_.registered_streams(), 0U);
}

TEST_F(LogCommandsFake, AStopRightAfterItsStartEndsTheStreamAndANewStartReplacesTheOld) {
    Printer endless;
    testpeers::FakeEngineOptions options;
    streams_[logs_target("p1")] = endless.stream();
    inspected(options, "p1");
    start(std::move(options));

    // Sent back to back: the stop waits for its start, so it finds the task and ends it.
    for (std::uint32_t round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        auto channel = harness_.channel(round);
        auto started = harness_.send("ctr_logs", LogCommandsHarness::logs_args("k", "p1", "s", round));
        auto stopped = harness_.send("ctr_logs_stop", R"({"streamId":"s"})");
        expect_null(started.get());
        expect_null(stopped.get());
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
        EXPECT_EQ(harness_.registered_streams(), 0U);
        EXPECT_TRUE(channel->seen().statuses.empty()) << "a stopped log says nothing more";
    }

    // A second start under the same id ends the first; only the new one feeds its channel.
    auto first = harness_.channel(11);
    auto second = harness_.channel(12);
    expect_null(harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", "p1", "same", 11)));
    ASSERT_TRUE(first->wait_until([](const Seen& s) { return s.lines > 1000; }));
    expect_null(harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", "p1", "same", 12)));
    ASSERT_TRUE(first->wait_until([](const Seen& s) { return s.ended; }));
    ASSERT_TRUE(second->wait_until([](const Seen& s) { return s.lines > 1000; }));
    EXPECT_EQ(harness_.registered_streams(), 1U);

    // A page that closed its channel: the next send fails and the task ends.
    second->close();
    ASSERT_TRUE(second->wait_until([](const Seen& s) { return s.ended; }));
}

TEST_F(LogCommandsFake, TurningContainersOffAbortsEveryStream) {
    Printer endless;
    testpeers::FakeEngineOptions options;
    streams_[logs_target("p1")] = endless.stream();
    inspected(options, "p1");
    start(std::move(options));
    auto a = harness_.channel(1);
    auto b = harness_.channel(2);
    expect_null(harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", "p1", "a", 1)));
    expect_null(harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", "p1", "b", 2)));
    ASSERT_TRUE(a->wait_until([](const Seen& s) { return s.lines > 100; }));
    ASSERT_TRUE(b->wait_until([](const Seen& s) { return s.lines > 100; }));
    harness_.switch_containers(false);
    ASSERT_TRUE(a->wait_until([](const Seen& s) { return s.ended; }));
    ASSERT_TRUE(b->wait_until([](const Seen& s) { return s.ended; }));
    EXPECT_EQ(harness_.registered_streams(), 0U);
}

TEST_F(LogCommandsFake, APageThatStopsAcknowledgingHoldsAMillionLinesAndLosesNone) {
    constexpr std::uint64_t kLines = 1'000'000;
    Printer printer{.lines = kLines, .per_piece = 2000};
    testpeers::FakeEngineOptions options;
    streams_[logs_target("big", "1000000")] = printer.stream();
    inspected(options, "big");
    start(std::move(options));

    auto channel = harness_.channel(1);
    channel->expect_numbered_lines();
    channel->set_acknowledging(false);
    expect_null(
        harness_.call("ctr_logs", LogCommandsHarness::logs_args("k", "big", "s", 1, R"(,"tail":1000000)")));
    // Held once a window's worth is unacknowledged: the engine is read no further (one read's worth
    // may follow the last wait), so the page holds at most that much.
    constexpr std::uint64_t kBound = stream::kDefaultWindowBytes + 64 * 1024 + 64;
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.unacked >= stream::kDefaultWindowBytes; }));
    // The rest of the read that crossed the limit is still being sent; then nothing more comes.
    Seen held = channel->seen();
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!channel->holds_for([&](const Seen& s) { return s.messages == held.messages; }, 500ms)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the log was never held";
        held = channel->seen();
    }
    EXPECT_LE(held.unacked, kBound);
    // The engine's writes wait on the socket: what it made stays within the socket's buffers of
    // what the page has.
    const std::uint64_t made = printer.made->load();
    EXPECT_LT(made, kLines / 4) << "the printer went on as if nobody held it";
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(printer.made->load() - made, 2 * printer.per_piece) << "the socket holds the printer";

    channel->set_acknowledging(true);
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }, 300s));
    const Seen all = channel->seen();
    EXPECT_EQ(all.lines, kLines);
    EXPECT_EQ(all.wrong_lines, 0U);
    EXPECT_EQ(all.statuses, std::vector<std::string>{kEnded});
}

}  // namespace
}  // namespace quorv::containers_test

/*
 * Sends the log commands through the bench's dispatcher while making the containers directly on
 * the engine, then judges a log by what its page channel recorded. A command's null answer and the
 * log's texts come by separate ways, so each check takes the answer first and waits on the channel
 * before it looks at the record. The channel number in a command's arguments has to be the one the
 * channel was fetched under, or the wait watches a channel that receives nothing.
 */
#include "log_commands_checks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/log_stream.hpp"

namespace quorv::containers_test {

namespace {

using Seen = PageChannel::Seen;

// Compared whole, as a status and inside the joined texts, so the command's wording has to match
// to the last character.
constexpr const char* kEndLine = "The container is not running; nothing more will come.";

void expect_null(const test::Answer& answer) {
    EXPECT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, "null");
}

// The channel keeps its first 64 texts, status lines among them, so for a longer log this is the
// beginning and not the whole.
std::string joined(const Seen& seen) {
    std::string text;
    for (const auto& t : seen.first_texts) text += t;
    return text;
}

// With t=0 the engine kills the container without a grace period, which ends the scripts that loop
// forever.
std::string stop_path(const std::string& id) {
    return "/v1.41/containers/" + id + "/stop?t=0";
}

}  // namespace

void check_finished_log_read_once(const LogCommandsBench& bench) {
    for (const bool tty : {false, true}) {
        SCOPED_TRACE(tty ? "terminal" : "framed");
        const std::string id =
            bench.engine.create(std::string("ctr-logs-once-") + (tty ? "t" : "f"), kThreeLines, tty);
        ASSERT_FALSE(id.empty());
        bench.engine.start(id);
        bench.engine.wait(id);
        // A channel that has ended refuses further messages and stays under its number, so the
        // second pass needs another one.
        const std::uint32_t number = tty ? 2 : 1;
        auto channel = bench.harness.channel(number);
        expect_null(
            bench.harness.call("ctr_logs", LogCommandsHarness::logs_args(bench.key, id, "once", number)));
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }))
            << channel->seen().messages << " messages, " << channel->seen().bytes << " bytes";
        const Seen seen = channel->seen();
        std::string expected = "one\ntwo\nxy\n";
        expected += container::log_status_line(kEndLine);
        EXPECT_EQ(joined(seen), expected);
        EXPECT_EQ(seen.statuses, std::vector<std::string>{kEndLine});
    }
}

void check_follow_until_page_stop(const LogCommandsBench& bench) {
    const std::string id = bench.engine.create(
        "ctr-logs-until-stop", "i=0; while :; do i=$((i+1)); echo $i; sleep 0.05; done", false);
    ASSERT_FALSE(id.empty());
    bench.engine.start(id);
    auto channel = bench.harness.channel(5);
    // No history: only lines written once the follow runs.
    expect_null(bench.harness.call("ctr_logs",
                                   LogCommandsHarness::logs_args(bench.key, id, "live", 5, R"(,"tail":0)")));
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.lines >= 5; }))
        << channel->seen().messages << " messages, " << channel->seen().bytes << " bytes";
    const Seen running = channel->seen();
    EXPECT_FALSE(running.ended) << "followed while the container runs";
    EXPECT_TRUE(running.statuses.empty());
    // The lines are the container's counter, one after the other, from where the follow came in.
    std::vector<long> numbers;
    std::string text = joined(running);
    // Only lines with their line feed are taken: "7\n8\n9" gives 7 and 8, and the unfinished 9 is
    // left out.
    for (std::size_t from = 0, end = text.find('\n'); end != std::string::npos;
         from = end + 1, end = text.find('\n', from))
        numbers.push_back(std::stol(text.substr(from, end - from)));
    ASSERT_GE(numbers.size(), 2U) << text;
    // The follow can begin at any count, so neighbours are compared and not fixed values: 12, 13,
    // 14 passes, 12, 14 fails.
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << text;
    EXPECT_EQ(bench.harness.registered_streams(), 1U);

    expect_null(bench.harness.call("ctr_logs_stop", R"({"streamId":"live"})"));
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
    EXPECT_TRUE(channel->seen().statuses.empty());
    EXPECT_EQ(bench.harness.registered_streams(), 0U);
    (void)bench.engine.call("POST", stop_path(id));
}

void check_stop_right_after_start(const LogCommandsBench& bench) {
    const std::string id =
        bench.engine.create("ctr-logs-stopped-at-once", "while :; do echo tick; sleep 0.01; done", false);
    ASSERT_FALSE(id.empty());
    bench.engine.start(id);
    for (std::uint32_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        auto channel = bench.harness.channel(round);
        auto started = bench.harness.send(
            "ctr_logs", LogCommandsHarness::logs_args(bench.key, id, "s", round, R"(,"tail":0)"));
        // Sent without waiting for the start's answer, so both commands can be under way together.
        // The stream id stays the same in each round while the channel number changes.
        auto stopped = bench.harness.send("ctr_logs_stop", R"({"streamId":"s"})");
        expect_null(started.get());
        expect_null(stopped.get());
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
        EXPECT_TRUE(channel->seen().statuses.empty());
        EXPECT_EQ(bench.harness.registered_streams(), 0U);
    }
    (void)bench.engine.call("POST", stop_path(id));
}

}  // namespace quorv::containers_test

// Pod logs through the real dispatcher as one page calls them, against the stand-in API server:
// one text chunk per line (CR LF after it, U+0001 removed), the query from the page's view (tail
// clamped, a time window instead of the tail), one error notice for a refused log or a line that
// is not UTF-8, a stream replaced under its id, stopped (also right after its start), left running
// when its cluster closes and stopped when Kubernetes is turned off, and a page that stops
// acknowledging holding the server's answer back.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pod_streams_fixture.hpp"

namespace quorv::k8s_test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Adds to the pod stream fixture what the log tests need: the argument text of k8s_logs, the
// number of registered streams and the queries the API server was sent.
class PodLogs : public PodStreams {
  protected:
    // Counts the registry's entries under its lock, in a coroutine on the harness runtime. It
    // counts entries, not running streams: a log that has ended by itself is still included until
    // k8s_logs_stop removes it.
    std::size_t streams() {
        auto& registry = ipc::k8s_cmd::kube_registry(harness_->state());
        return harness_->runtime().block_on([&]() -> boost::asio::awaitable<std::size_t> {
            auto locked = co_await registry.lock();
            co_return locked->pod_streams.size();
        }());
    }

    // Reopens the serialized object by dropping its last brace, then appends `extra` and the
    // channel. `extra` must be empty or begin with a comma: `,"tail":7` with channel 1 ends the
    // text as "streamId":"s1","tail":7,"onData":{"__channel":1}}. The last two braces close onData
    // and the whole object.
    static std::string logs_args(const std::string& pod, const std::string& stream_id, std::uint32_t channel,
                                 const std::string& extra = "", const std::string& key = "c1") {
        json::object args{{"key", key}, {"namespace", "shop"}, {"pod", pod}, {"streamId", stream_id}};
        std::string text = json::serialize(args);
        text.pop_back();
        return text + extra + R"(,"onData":{"__channel":)" + std::to_string(channel) + "}}";
    }

    // A null answer says only that the command was accepted. Failures of the log itself arrive on
    // the channel, so tests must look there as well.
    void expect_null(const test::Answer& answer) {
        EXPECT_TRUE(answer.resolved) << answer.json;
        EXPECT_EQ(answer.json, "null");
    }

    // The queries of the log requests so far.
    std::vector<std::string> log_queries() {
        // The path filter drops the requests of other commands, such as those made while opening a
        // cluster. The record reaches back to the last clear_requests, so a test that compares the
        // whole list clears it first.
        std::vector<std::string> out;
        for (const std::string& line : api_->requests()) {
            const json::value r = json::parse(line);
            if (std::string(r.at("path").as_string()).ends_with("/log"))
                out.emplace_back(r.at("query").as_string());
        }
        return out;
    }
};

TEST_F(PodLogs, EachLineIsOneChunkAndTheStreamEndsWithTheLog) {
    api_->set_world(R"({"tokens":["good"],"logs":{"shop/web":{"lines":
        ["one\n","two\r\n","\n","th","ree \u0001marked\n","last"]}}})");
    open_cluster("c1");
    api_->clear_requests();
    auto channel = harness_->channel(1);
    expect_null(harness_->call("k8s_logs", logs_args("web", "s1", 1)));
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
    const Seen seen = channel->seen();
    // The line that already ended in CR LF keeps a single CR, and the empty line is a chunk of its
    // own.
    EXPECT_EQ(seen.first_texts,
              (std::vector<std::string>{"one\r\n", "two\r\n", "\r\n", "three marked\r\n", "last\r\n"}));
    EXPECT_TRUE(seen.statuses.empty());
    // With neither a tail nor a view in the arguments, the tail is 500 lines.
    EXPECT_EQ(log_queries(), (std::vector<std::string>{"follow=true&tailLines=500"}));
    // An ended stream keeps its entry until it is stopped.
    EXPECT_EQ(streams(), 1U);
    expect_null(harness_->call("k8s_logs_stop", R"({"streamId":"s1"})"));
    EXPECT_EQ(streams(), 0U);
}

TEST_F(PodLogs, TheQueryComesFromTheViewOrTheClampedTail) {
    api_->set_world(R"({"tokens":["good"],"logs":{"shop/web":{"lines":["x\n"],"container":"app"}}})");
    open_cluster("c1");
    struct Case {
        std::string extra;
        std::string query;
    };
    // Null counts as absent. A tail is clamped to the range of an unsigned 32-bit number: -5
    // becomes 0, and 10000000000 becomes 4294967295. A view wins over the outer tail, and its
    // sinceSecs wins over its own tail, so tail 7 with a view of tail 100 and sinceSecs 60 asks
    // only for sinceSeconds=60.
    const std::vector<Case> cases = {
        {"", "follow=true&tailLines=500"},
        {R"(,"tail":null,"view":null)", "follow=true&tailLines=500"},
        {R"(,"tail":-5)", "follow=true&tailLines=0"},
        {R"(,"tail":10000000000)", "follow=true&tailLines=4294967295"},
        {R"(,"tail":7,"view":{"tail":100,"sinceSecs":60})", "follow=true&sinceSeconds=60"},
        {R"(,"container":"app","view":{"tail":3,"timestamps":true})",
         "container=app&follow=true&tailLines=3&timestamps=true"},
    };
    // Each case gets a new channel, so chunks and the ended mark of one case cannot satisfy the
    // next. The stream id stays "q", so each start also replaces the ended entry before it.
    std::uint32_t channel_id = 10;
    for (const Case& c : cases) {
        api_->clear_requests();
        auto channel = harness_->channel(++channel_id);
        expect_null(harness_->call("k8s_logs", logs_args("web", "q", channel_id, c.extra)));
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; })) << c.extra;
        EXPECT_EQ(channel->seen().first_texts, (std::vector<std::string>{"x\r\n"})) << c.extra;
        EXPECT_EQ(log_queries(), (std::vector<std::string>{c.query})) << c.extra;
    }
    // Unlike the views above, this one has a sinceSecs but no tail. The call itself is refused,
    // instead of answering null and reporting on the channel.
    const auto refused = harness_->call("k8s_logs", logs_args("web", "q", 99, R"(,"view":{"sinceSecs":5})"));
    EXPECT_FALSE(refused.resolved);
}

TEST_F(PodLogs, ARefusedLogOrALineThatIsNotUtf8EndsWithOneErrorNotice) {
    // The second line carries an unpaired surrogate, which has no valid UTF-8 form. The stream
    // must end there, so "never" must not reach the page.
    api_->set_world(R"({"tokens":["good"],"logs":{
        "shop/web":{"lines":["ok\n","bad \udcff\n","never\n"],"container":"app"}}})");
    open_cluster("c1");
    struct Case {
        std::string pod;
        std::string extra;
        std::vector<std::string> texts;
    };
    // A notice begins with CR LF and U+0001. Since that character is removed from log lines, a log
    // cannot imitate a notice. The container notice is split into two literals because "\x01c"
    // would be read as one longer hex escape.
    const std::vector<Case> cases = {
        {"nope", "", {"\r\n\x01pods \"nope\" not found (404)\r\n"}},
        {"web",
         R"(,"container":"db")",
         {"\r\n\x01"
          "container db is not valid for pod web (400)\r\n"}},
        {"web", "", {"ok\r\n", "\r\n\x01stream did not contain valid UTF-8\r\n"}},
        // No pod named: nothing is asked of the server.
        {"", "", {"\r\n\x01Nothing was sent. A non-empty name is required\r\n"}},
        {"..", "", {"\r\n\x01Nothing was sent. \"..\" cannot be the name of an object\r\n"}},
    };
    std::uint32_t channel_id = 20;
    for (const Case& c : cases) {
        auto channel = harness_->channel(++channel_id);
        // Even a name that is refused before any request resolves with null; the reason comes as
        // the only chunk.
        expect_null(harness_->call("k8s_logs", logs_args(c.pod, "e", channel_id, c.extra)));
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; })) << c.pod;
        EXPECT_EQ(channel->seen().first_texts, c.texts) << c.pod << c.extra;
    }
}

TEST_F(PodLogs, StreamsAreReplacedStoppedAndOutliveTheirCluster) {
    // "hold" keeps the answer open after its lines, so these streams end only when something stops
    // them.
    api_->set_world(R"({"tokens":["good"],"logs":{"shop/web":{"lines":["a\n"],"hold":true}}})");
    open_cluster("c1");
    auto first = harness_->channel(31);
    auto second = harness_->channel(32);
    expect_null(harness_->call("k8s_logs", logs_args("web", "s", 31)));
    // Waiting for the first chunk makes sure the stream is running before it is replaced.
    ASSERT_TRUE(first->wait_until([](const Seen& s) { return s.messages == 1; }));
    // A new stream under the id stops the first one.
    expect_null(harness_->call("k8s_logs", logs_args("web", "s", 32)));
    ASSERT_TRUE(first->wait_until([](const Seen& s) { return s.ended; }));
    ASSERT_TRUE(second->wait_until([](const Seen& s) { return s.messages == 1; }));
    // Being replaced ends the first channel without a notice or any further chunk.
    EXPECT_EQ(first->seen().messages, 1U);
    EXPECT_EQ(streams(), 1U);

    // A cluster that is not open: refused, the running stream untouched.
    const auto refused = harness_->call("k8s_logs", logs_args("web", "s", 33, "", "gone"));
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.json, R"("Not connected to that cluster; open it again.")");
    // Closing the cluster leaves the stream running.
    expect_null(harness_->call("k8s_close", R"({"key":"c1"})"));
    EXPECT_EQ(streams(), 1U);
    EXPECT_FALSE(second->seen().ended);

    expect_null(harness_->call("k8s_logs_stop", R"({"streamId":"s"})"));
    ASSERT_TRUE(second->wait_until([](const Seen& s) { return s.ended; }));
    // Stopping is idempotent: a stream already stopped and an id never used both answer null.
    expect_null(harness_->call("k8s_logs_stop", R"({"streamId":"s"})"));
    expect_null(harness_->call("k8s_logs_stop", R"({"streamId":"never"})"));
    EXPECT_EQ(streams(), 0U);
}

// A line of 2.5 MiB without a line feed reaches the page as three marked pieces, then the next
// line: no message past the bound, the stream and the page's connection go on.
TEST_F(PodLogs, ALongLineComesInMarkedPieces) {
    const std::size_t mib = 1024 * 1024;
    // The long line arrives without its line feed, which opens the next piece. 5 * mib / 2 is
    // 2621440 bytes, cut into 1048576, 1048576 and 524288.
    api_->set_world(R"({"tokens":["good"],"logs":{"shop/web":{"lines":[")" + std::string(5 * mib / 2, 'x') +
                    R"(","\nend\n"]}}})");
    open_cluster("c1");
    auto channel = harness_->channel(51);
    expect_null(harness_->call("k8s_logs", logs_args("web", "long", 51)));
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
    const Seen seen = channel->seen();
    const std::string mark = " [line continues]\r\n";
    ASSERT_EQ(seen.first_texts.size(), 4U);
    // The mark comes on top of the full MiB of text, so such a chunk is 19 bytes longer than 1
    // MiB. The last piece has no mark, because its line really ends there.
    EXPECT_EQ(seen.first_texts[0], std::string(mib, 'x') + mark);
    EXPECT_EQ(seen.first_texts[1], std::string(mib, 'x') + mark);
    EXPECT_EQ(seen.first_texts[2], std::string(mib / 2, 'x') + "\r\n");
    EXPECT_EQ(seen.first_texts[3], "end\r\n");
    EXPECT_TRUE(seen.statuses.empty());
}

// A server that never answers: closing the cluster ends the call that waits on it, with a sentence,
// and so does turning Kubernetes off; a log stream of the cluster goes on.
TEST_F(PodLogs, ClosingTheClusterEndsTheCallsThatWaitOnIt) {
    api_->set_world(
        R"({"tokens":["good"],"hang":["pods"],"logs":{"shop/web":{"lines":["a\n"],"hold":true}}})");
    open_cluster("c1");
    auto channel = harness_->channel(41);
    expect_null(harness_->call("k8s_logs", logs_args("web", "kept", 41)));
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.messages == 1; }));
    // Polls the server's record for about ten seconds at least. The cluster must not be closed
    // before the request has reached the server, or the test would not show that a waiting call is
    // ended.
    const auto waiting_for_pods = [&] {
        for (int i = 0; i < 2000; ++i) {
            for (const std::string& line : api_->requests())
                if (json::parse(line).at("path") == "/api/v1/namespaces/shop/pods") return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    api_->clear_requests();
    // Sent without waiting, because this answer comes only once the cluster is closed.
    auto pods = harness_->send("k8s_pods", R"({"key":"c1","namespace":"shop"})");
    ASSERT_TRUE(waiting_for_pods());
    expect_null(harness_->call("k8s_close", R"({"key":"c1"})"));
    // The bounded wait turns a call that never ends into a failure; get() alone would block the
    // test run.
    ASSERT_EQ(pods.wait_for(60s), std::future_status::ready);
    const test::Answer closed = pods.get();
    EXPECT_FALSE(closed.resolved);
    EXPECT_EQ(closed.json, R"("The cluster was closed before its API server answered.")");
    EXPECT_FALSE(channel->seen().ended);

    open_cluster("c1");
    // Without this, the request of the first round would satisfy waiting_for_pods at once, before
    // the second call had reached the server.
    api_->clear_requests();
    auto again = harness_->send("k8s_pods", R"({"key":"c1","namespace":"shop"})");
    ASSERT_TRUE(waiting_for_pods());
    switch_kubernetes(false);
    ASSERT_EQ(again.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(again.get().json, R"("The cluster was closed before its API server answered.")");
}

TEST_F(PodLogs, AStopRightAfterItsStartAndTheSwitchStopEveryStream) {
    api_->set_world(R"({"tokens":["good"],"logs":{"shop/web":{"lines":["a\n"],"hold":true}}})");
    open_cluster("c1");
    // Start and stop are sent back to back with no wait between them. The log is held open, so if
    // a stop had no effect on the start before it, the stream would stay registered and streams()
    // would be 1. Repeating the round gives different timings a chance.
    for (int round = 0; round < 20; ++round) {
        auto channel = harness_->channel(100 + round);
        auto started = harness_->send("k8s_logs", logs_args("web", "quick", 100 + round));
        auto stopped = harness_->send("k8s_logs_stop", R"({"streamId":"quick"})");
        ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
        ASSERT_EQ(started.wait_for(60s), std::future_status::ready);
        expect_null(started.get());
        expect_null(stopped.get());
        ASSERT_EQ(streams(), 0U) << round;
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
    }

    auto one = harness_->channel(41);
    auto two = harness_->channel(42);
    expect_null(harness_->call("k8s_logs", logs_args("web", "x", 41)));
    expect_null(harness_->call("k8s_logs", logs_args("web", "y", 42)));
    // Only the second stream is known to be delivering when the switch goes off. The first may
    // still be starting, and it must end as well.
    ASSERT_TRUE(two->wait_until([](const Seen& s) { return s.messages == 1; }));
    switch_kubernetes(false);
    ASSERT_TRUE(one->wait_until([](const Seen& s) { return s.ended; }));
    ASSERT_TRUE(two->wait_until([](const Seen& s) { return s.ended; }));
    // Turning Kubernetes off removes the entries too, unlike a log that ends by itself.
    EXPECT_EQ(streams(), 0U);
    // A stop is still accepted while Kubernetes is off, though a new start is refused.
    expect_null(harness_->call("k8s_logs_stop", R"({"streamId":"x"})"));
    const auto off = harness_->call("k8s_logs", logs_args("web", "x", 43));
    EXPECT_FALSE(off.resolved);
    EXPECT_EQ(off.json, "\"Kubernetes is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.\"");
}

TEST_F(PodLogs, APageThatStopsAcknowledgingHoldsTheLogBack) {
    constexpr std::uint64_t kLines = 300000;
    api_->set_world(R"({"tokens":["good"],"logs":{"shop/web":{"count":)" + std::to_string(kLines) + "}}}");
    open_cluster("c1");
    auto channel = harness_->channel(51);
    // Set before the command is sent, so that not even the first chunk is acknowledged.
    channel->set_acknowledging(false);
    expect_null(harness_->call("k8s_logs", logs_args("web", "big", 51)));
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.unacked > 0; }));
    // Held: what arrived stops growing at about one window, far short of the log.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::size_t held = 0;
    // Takes the message count and accepts it once it has stayed the same for 300 ms; otherwise it
    // starts over with the new count. The deadline ends the loop if chunks keep arriving in spite
    // of the missing acknowledgements.
    for (;;) {
        held = channel->seen().messages;
        if (channel->holds_for([held](const Seen& later) { return later.messages == held; }, 300ms)) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    // Without holding back, the count would settle only at the full 300000 lines.
    EXPECT_LT(held, kLines);
    EXPECT_LT(channel->seen().bytes, 4U * 1024 * 1024);
    channel->set_acknowledging(true);
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
    const Seen seen = channel->seen();
    // Equal counts of messages and lines show that the pause neither lost nor repeated a line, nor
    // joined two in one chunk.
    EXPECT_EQ(seen.messages, kLines);
    EXPECT_EQ(seen.lines, kLines);
    EXPECT_EQ(seen.first_texts.at(0), "1\r\n");
    EXPECT_EQ(seen.first_texts.at(63), "64\r\n");
    EXPECT_TRUE(seen.statuses.empty());
}

}  // namespace
}  // namespace quorv::k8s_test

// The shared-session state: the 64 KiB ring, the recent lines, the ordered hand-off from the
// terminals (a lagging queue drops only what the ring would drop, every chunk counts once), and
// what sharing, re-sharing and unsharing leave behind.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <boost/asio/io_context.hpp>

#include "mcp/state.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"

#include <thread>

namespace quorv::mcp {
namespace {

using namespace std::chrono_literals;

// The first half checks one chunk larger than the ring, the second half a ring grown from many
// small chunks. Both must give the same text as cutting the tail off the whole input.
TEST(OutputRing, KeepsTheNewest64KiB) {
    OutputRing ring;
    std::string big(70000, 'a');
    // A cycling alphabet makes a shifted cut visible, which a run of one letter would hide.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    ring.append(big);
    // The kept text starts at byte 70000 - 65536 = 4464, which is an 's' because 4464 mod 26 is
    // 18.
    EXPECT_EQ(ring.text(), big.substr(70000 - kRingBytes));
    OutputRing grown;
    std::string all;
    // The 3000 pieces come to 31890 bytes, less than the ring holds, so here the ring must give
    // back everything unchanged.
    for (int i = 0; i < 3000; ++i) {
        std::string piece = std::to_string(i) + "-chunk;";
        grown.append(piece);
        all += piece;
    }
    EXPECT_EQ(grown.text(), all.size() > kRingBytes ? all.substr(all.size() - kRingBytes) : all);
}

// A carriage return before the line feed is dropped, a final line feed opens no extra line, and an
// empty line in the middle counts as a line. Asking for more lines than there are gives them all.
TEST(SharedSessionLines, SplitsAsALineIteratorDoes) {
    SharedSession s;
    s.output.append("a\r\nb\n");
    EXPECT_EQ(s.recent_lines(5), "a\nb");
    SharedSession t;
    t.output.append("a\n\nb");
    EXPECT_EQ(t.recent_lines(5), "a\n\nb");
    EXPECT_EQ(t.recent_lines(1), "b");
    SharedSession empty;
    EXPECT_EQ(empty.recent_lines(3), "");
}

class StateTest : public ::testing::Test {
  protected:
    runtime::Runtime rt{2, 1};
    // The coroutines below take this pointer by value, so a suspended one keeps the state alive
    // through its own copy.
    std::shared_ptr<McpState> state = std::make_shared<McpState>();
};

TEST_F(StateTest, AFreshStateReportsTheDefaults) {
    // The whole JSON text is compared, so the key order and the nulls are held as firmly as the
    // values.
    auto status = rt.block_on(state->build_mcp_status(std::nullopt, {}));
    EXPECT_EQ(records::to_json(status),
              R"({"enabled":false,"port":null,"token":null,"agentId":"architect","agentName":"Architect",)"
              R"("readOnly":true,"sharedSessionIds":[],"mode":"ask","sessions":[],"url":null})");
    auto with_port = rt.block_on(state->build_mcp_status(std::uint16_t{8123}, {}));
    EXPECT_EQ(with_port.url, "http://127.0.0.1:8123/mcp");
}

TEST_F(StateTest, MirroredChunksArriveInOrderAndCountOnce) {
    rt.block_on(state->share_session("t1", SessionKind::local, "localhost", ""));
    auto ex = rt.executor();
    std::string expected;
    // The lines add up to 163890 bytes, about two and a half rings, so most chunks have left the
    // ring by the end. The count must still reach 5000, because it follows chunks taken in and not
    // text kept.
    for (int i = 0; i < 5000; ++i) {
        std::string piece = "line " + std::to_string(i) + " of the mirrored output\n";
        state->mirror_output(ex, "t1", piece);
        expected += piece;
    }
    // Output for an id that was not shared must neither disturb t1 nor create a session under that
    // id.
    state->mirror_output(ex, "unshared", std::string_view("ignored"));
    // Waits (at most 60 s) until the queue has drained into the ring.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    std::uint64_t seq = 0;
    std::string text;
    while (std::chrono::steady_clock::now() < give_up) {
        // The state is passed as an argument and not captured: a coroutine frame keeps its
        // parameters, but not the captures of the lambda it came from. Count and text are read
        // under one guard, so they belong to the same moment.
        std::tie(seq, text) = rt.block_on(
            [](std::shared_ptr<McpState> s) -> boost::asio::awaitable<std::pair<std::uint64_t, std::string>> {
                auto guard = co_await s->sessions.read();
                const SharedSession& session = guard->at("t1");
                co_return std::pair{session.output_seq, session.output.text()};
            }(state));
        if (seq == 5000) break;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(seq, 5000u);
    EXPECT_EQ(text, expected.size() > kRingBytes ? expected.substr(expected.size() - kRingBytes) : expected);
    EXPECT_FALSE(state->is_shared("unshared"));
}

// A chunk given while nothing waits is in the ring when the hand-off returns (an agent asking
// right after sees it); while an agent reads the registry, chunks wait in order and go in after
// it, and the next ones queue behind them. The drain's executor runs only when the test says so.
TEST_F(StateTest, AMirroredChunkIsInTheRingAtOnceUnlessAnAgentIsReading) {
    rt.block_on(state->share_session("t1", SessionKind::local, "localhost", ""));
    boost::asio::io_context drain;
    // try_write does not wait, so a guard here also proves that no reader is left. The lock is
    // released when the lambda returns, before the next chunk is mirrored.
    auto ring = [&] {
        auto guard = state->sessions.try_write();
        EXPECT_TRUE(guard.has_value());
        const SharedSession& session = (*guard)->at("t1");
        return std::pair{session.output_seq, session.output.text()};
    };
    state->mirror_output(drain.get_executor(), "t1", std::string_view("one "));
    EXPECT_EQ(ring(), (std::pair<std::uint64_t, std::string>{1, "one "}));

    {
        // The read guard is handed out of the coroutine and lives until the inner block closes,
        // which stands in for an agent in the middle of a read.
        auto reading = rt.block_on([](std::shared_ptr<McpState> s)
                                       -> boost::asio::awaitable<runtime::RwLock<SessionMap>::ReadGuard> {
            co_return co_await s->sessions.read();
        }(state));
        state->mirror_output(drain.get_executor(), "t1", std::string_view("two "));
        EXPECT_EQ(reading->at("t1").output_seq, 1u) << "waits while an agent reads";
    }
    // The lock is free again, yet "two " is still queued. Writing "three" straight into the ring
    // would put it ahead of the older chunk.
    state->mirror_output(drain.get_executor(), "t1", std::string("three"));
    EXPECT_EQ(ring().first, 1u) << "queued behind the chunk that waited";
    drain.run();
    EXPECT_EQ(ring(), (std::pair<std::uint64_t, std::string>{3, "one two three"}));
    // The queue is empty again, so this chunk needs no further run of the drain.
    state->mirror_output(drain.get_executor(), "t1", std::string_view("!"));
    EXPECT_EQ(ring(), (std::pair<std::uint64_t, std::string>{4, "one two three!"}));
}

TEST_F(StateTest, ResharingForgetsWhatTheAgentHadRead) {
    rt.block_on(state->share_session("t1", SessionKind::local, "localhost", ""));
    rt.block_on(state->record_session_output("t1", "x"));
    // The position 0 is the hard case: comparing it with the new record's count would show no
    // difference, so sharing again has to remove the entry itself.
    rt.block_on([](std::shared_ptr<McpState> s) -> boost::asio::awaitable<void> {
        auto conns = co_await s->connections.write();
        (*conns)["default"].described.insert("t1");
        (*conns)["default"].read_positions["t1"] = 0;  // equals the count of a fresh record
    }(state));
    rt.block_on(state->share_session("t1", SessionKind::ssh, "h", "u"));
    auto [described, positions] = rt.block_on(
        [](std::shared_ptr<McpState> s) -> boost::asio::awaitable<std::pair<std::size_t, std::size_t>> {
            auto conns = co_await s->connections.read();
            // at() throws if the connection is gone, so the test also requires that the connection
            // stays and just its memory of t1 is cleared.
            const AgentConnection& c = conns->at("default");
            co_return std::pair{c.described.size(), c.read_positions.size()};
        }(state));
    EXPECT_EQ(described, 0u);
    EXPECT_EQ(positions, 0u);
    auto summaries = rt.block_on(state->shared_session_summaries());
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].kind, SessionKind::ssh);
}

TEST_F(StateTest, IdsSortByteForByte) {
    // Capitals come before small letters, and "a10" comes before "a2" because '1' is less than
    // '2'; the digits are not read as numbers.
    for (const char* id : {"b", "a10", "a2", "B"})
        rt.block_on(state->share_session(id, SessionKind::local, "", ""));
    EXPECT_EQ(rt.block_on(state->shared_session_ids()), (std::vector<std::string>{"B", "a10", "a2", "b"}));
}

// The agent set for the whole state is a ceiling for the one named for a session. The two
// expectations try both directions: a session agent under architect, and architect under another
// agent.
TEST_F(StateTest, SessionAgentsNarrowNeverWiden) {
    ASSERT_TRUE(state->set_agent("architect"));
    EXPECT_FALSE(state->agent_for_session(std::string("linux-administrator")).has_tool(McpTool::send_input));
    ASSERT_TRUE(state->set_agent("devops-engineer"));
    EXPECT_FALSE(state->agent_for_session(std::string("architect")).has_tool(McpTool::send_input));
    // The lookup is case-sensitive: "Architect" is the display name, "architect" the id.
    EXPECT_EQ(state->set_agent("Architect").message(), "Unknown agent `Architect`");
    // "x" is not shared in either call, so the differing answers show that the agent name is
    // checked before the session.
    auto unknown = rt.block_on(state->set_session_agent("x", std::string("nobody")));
    EXPECT_EQ(unknown.message(), "Unknown agent `nobody`");
    auto unshared = rt.block_on(state->set_session_agent("x", std::string("architect")));
    EXPECT_EQ(unshared.message(), "`x` is not shared");
}

}  // namespace
}  // namespace quorv::mcp

// Batches through the statement runner: result sets, caps, counts, errors, KILL and cut-off runs.
#include <boost/asio/co_spawn.hpp>

#include <future>
#include <thread>

#include "db/conn/collector.hpp"
#include "mssql_fixture.hpp"
#include "runtime/deadline.hpp"

namespace quorv::db::mssql::test {
namespace {

using testpeers::TdsReply;
using testpeers::TdsScriptServer;
namespace tds = testpeers::tds;

// Row i holds the value i, so the last of n rows reads n - 1, which the cap tests rely on. With
// `more` set, the closing DONE announces another result in the same reply, and the caller must
// append one.
TdsReply int_rows(const std::string& column, int n, bool more = false) {
    TdsReply r;
    r.columns({{column, tds::intn_type(4)}});
    for (int i = 0; i < n; ++i) r.row({tds::intn(i, 4)});
    return r.done(static_cast<std::uint64_t>(n), more);
}

class MssqlRun : public MssqlTest {};

// One reply carries both result sets: int_rows leaves its DONE open with `more`, and the second
// set's DONE closes the batch.
TEST_F(MssqlRun, TwoResultSetsGiveTwoResultsEachWithItsOwnCap) {
    auto server = TdsScriptServer::start();
    TdsReply reply = int_rows("a", 3, true);
    reply.columns({{"b", tds::nvarchar_type(10)}}).row({tds::nvarchar("x")}).done(1);
    server->on("SELECT a FROM t; SELECT b FROM u", reply);
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    // The cap of 2 counts afresh for each result set: three rows become two and a truncation mark,
    // while the single row of the second set fits.
    auto results = run(*conn, "SELECT a FROM t; SELECT b FROM u", 2);
    ASSERT_TRUE(results.ok()) << results.message();
    ASSERT_EQ(results->size(), 2U);
    const auto& first = (*results)[0];
    const auto& second = (*results)[1];
    EXPECT_EQ(first.columns, (std::vector<ResultColumn>{{"a", "intn"}}));
    EXPECT_EQ(first.rows.size(), 2U);
    EXPECT_TRUE(first.truncated);
    EXPECT_EQ(second.columns, (std::vector<ResultColumn>{{"b", "nvarchar"}}));
    EXPECT_EQ(second.rows, (std::vector<Row>{{std::string("x")}}));
    EXPECT_FALSE(second.truncated);
    // The batch is sent whole and not split at the semicolon, so both results carry its full text
    // and the same elapsed time.
    EXPECT_EQ(first.statement, "SELECT a FROM t; SELECT b FROM u");
    EXPECT_EQ(second.statement, first.statement);
    EXPECT_EQ(second.elapsedMs, first.elapsedMs);
    EXPECT_FALSE(first.rowsAffected.has_value());
    EXPECT_FALSE(second.rowsAffected.has_value());

    // fetch_rows hands back the first result set alone, even though the reply holds two. Its cap
    // of 10 leaves all three rows in place.
    auto only_first = rt.block_on(fetch_rows(*conn, "SELECT a FROM t; SELECT b FROM u", 10));
    ASSERT_TRUE(only_first.ok()) << only_first.message();
    EXPECT_EQ(only_first->columns[0].name, "a");
    EXPECT_EQ(only_first->rows.size(), 3U);
}

TEST_F(MssqlRun, ABatchWithoutResultSetsIsCountedBySelectRowcount) {
    auto server = TdsScriptServer::start();
    server->on("UPDATE t SET a = 1", TdsReply().done_in_proc(3).done(3));
    // A bare DONE token: status 0 has no count flag set, so the row count field of zero is not a
    // valid count in itself.
    server->on("CREATE TABLE x (a int)", TdsReply().raw(tds::hex("fd 0000 c600 0000000000000000")));
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    auto results = run(*conn, "UPDATE t SET a = 1");
    ASSERT_TRUE(results.ok()) << results.message();
    ASSERT_EQ(results->size(), 1U);
    EXPECT_TRUE(results->front().columns.empty());
    EXPECT_TRUE(results->front().rows.empty());
    EXPECT_EQ(results->front().rowsAffected, std::optional<std::uint64_t>(3));
    // The count comes from a second batch sent right after the user's. Nothing may be sent between
    // the two, because @@ROWCOUNT describes only the statement before it.
    EXPECT_EQ(server->batches().back(), "SELECT @@ROWCOUNT");

    auto created = run(*conn, "CREATE TABLE x (a int)");
    ASSERT_TRUE(created.ok()) << created.message();
    EXPECT_EQ(created->front().rowsAffected, std::optional<std::uint64_t>(0));
}

// Truncated means that a row was left out, not that the cap was reached: 5 rows at cap 5 are
// complete, 6 are not. A cap of 0 stores nothing, and is truncated only if the server sent a row.
TEST_F(MssqlRun, TheRowCapAtZeroExactAndOneMore) {
    struct Case {
        int rows;
        std::uint64_t max_rows;
        std::size_t stored;
        bool truncated;
    } cases[] = {
        {0, 0, 0, false}, {2, 0, 0, true}, {5, 5, 5, false}, {6, 5, 5, true}, {600, 1000, 600, false}};
    auto server = TdsScriptServer::start();
    // Replies are keyed by row count, so each case needs a row count of its own.
    for (const Case& c : cases) server->on("rows " + std::to_string(c.rows), int_rows("n", c.rows));
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, cap " + std::to_string(c.max_rows));
        auto results = run(*conn, "rows " + std::to_string(c.rows), c.max_rows);
        ASSERT_TRUE(results.ok()) << results.message();
        ASSERT_EQ(results->size(), 1U);
        EXPECT_EQ(results->front().columns.size(), 1U);
        EXPECT_EQ(results->front().rows.size(), c.stored);
        EXPECT_EQ(results->front().truncated, c.truncated);
        // back() on an empty vector is undefined, so the cases that store nothing skip this. For 6
        // rows at cap 5 the last stored value is 4.
        if (c.stored > 0) {
            EXPECT_EQ(results->front().rows.back()[0], std::to_string(c.stored - 1));
        }
    }
    // All five runs shared this connection, so rows beyond a cap did not spill into the next
    // answer.
    EXPECT_TRUE(conn->usable());
}

// Two good rows arrive before the error, yet the run returns only the error: a caller never gets a
// partial list of results.
TEST_F(MssqlRun, AnErrorMidStreamDiscardsEarlierResultsAndTheConnectionGoesOn) {
    auto server = TdsScriptServer::start();
    TdsReply reply = int_rows("a", 2, true);
    // The informational message must not be taken for the failure, so the text checked below is
    // the error's. The raw DONE has status 0x0002, the error bit, and no `more` bit, which ends
    // the reply.
    reply.info(0, "a message")
        .error(8134, "Divide by zero error encountered.")
        .raw(tds::hex("fd 0200 c100 0000000000000000"));
    server->on("SELECT a FROM t; SELECT 1/0", reply);
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    auto results = run(*conn, "SELECT a FROM t; SELECT 1/0");
    ASSERT_FALSE(results.ok());
    EXPECT_EQ(results.message(), "Divide by zero error encountered.");
    EXPECT_TRUE(conn->usable());
    // A fresh query gets its own answer, which shows that nothing of the failed reply was left
    // unread.
    auto spid = rt.block_on(fetch_rows(*conn, "SELECT @@SPID", 1));
    ASSERT_TRUE(spid.ok()) << spid.message();
    EXPECT_EQ(spid->rows, (std::vector<Row>{{std::string("51")}}));
}

// A 512-byte packet has 504 bytes of payload after its 8-byte header, so each 1000-byte chunk
// below must cross a packet boundary.
TEST_F(MssqlRun, ALongReplyAcrossSmallPacketsAndANonAsciiBatchText) {
    auto server = TdsScriptServer::start({.packet_size = 512});
    const std::string long_text(5000, 'z');
    testpeers::TdsBytes plp = tds::hex("fe ff ff ff ff ff ff ff");  // unknown total length
    const testpeers::TdsBytes utf16 = tds::utf16(long_text);
    // The 5000 characters are 10000 bytes in UTF-16, cut into ten chunks. Each has a 4-byte
    // little-endian length in front, so 1000 is written e8 03 00 00.
    for (std::size_t at = 0; at < utf16.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, utf16.size() - at);
        for (int i = 0; i < 4; ++i) plp.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        plp.insert(plp.end(), utf16.begin() + static_cast<std::ptrdiff_t>(at),
                   utf16.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    // A chunk of length zero ends the value. Without it the reader would take the bytes of the
    // next column for another chunk length.
    for (int i = 0; i < 4; ++i) plp.push_back(0);
    TdsReply reply;
    // The maximum length ffff is what selects the chunked form for the column; five collation
    // bytes follow it. The int column behind it shows whether the reader stopped at the right
    // byte.
    reply.columns({{"t", tds::hex("e7 ffff 0904d00034")}, {"n", tds::intn_type(4)}});
    for (int i = 0; i < 300; ++i) reply.row({plp, tds::intn(i, 4)});
    reply.done(300);
    // The batch itself spans packets too (the server named 512 bytes).
    const std::string sql = "SELECT N'\xc3\xa9t\xc3\xa9', t FROM big /*" + std::string(600, 'x') + "*/";
    // The reply is keyed by the UTF-8 text, while the batch travels as UTF-16, so the accented
    // letters have to survive the conversion for the reply to be found.
    server->on(sql, reply);
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    // With a cap of 250, the last 50 rows, about 10 KB each, still have to be read past before the
    // connection can be used again.
    auto results = run(*conn, sql, 250);
    ASSERT_TRUE(results.ok()) << results.message();
    const auto& r = results->front();
    ASSERT_EQ(r.rows.size(), 250U);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.rows[249][0], long_text);
    EXPECT_EQ(r.rows[249][1], "249");
    EXPECT_TRUE(conn->usable());
}

TEST_F(MssqlRun, AValueOfSeveralMegabytesAcrossThousandsOfPackets) {
    auto server = TdsScriptServer::start({.packet_size = 512});
    const std::size_t size = 3 * 1024 * 1024;
    testpeers::TdsBytes plp;
    // Here the total length is stated up front, as 8 little-endian bytes: 3145728 is 0x300000,
    // written 00 00 30 00 00 00 00 00. The cast to 64 bits keeps the shifts of 32 and more defined
    // where size_t is narrower.
    for (int i = 0; i < 8; ++i)
        plp.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * i)));
    // This makes 394 chunks, the last of 1728 bytes. The byte pattern repeats every 251 bytes, so
    // it does not line up with the chunks.
    for (std::size_t at = 0; at < size; at += 8000) {
        const std::size_t n = std::min<std::size_t>(8000, size - at);
        for (int i = 0; i < 4; ++i) plp.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        for (std::size_t k = 0; k < n; ++k) plp.push_back(static_cast<std::uint8_t>((at + k) % 251));
    }
    for (int i = 0; i < 4; ++i) plp.push_back(0);
    // The value is sent twice and capped at one row, so the second copy has to be skipped over
    // thousands of packets.
    server->on("SELECT blob", TdsReply().columns({{"b", tds::hex("a5 ffff")}}).row({plp}).row({plp}).done(2));
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    auto results = run(*conn, "SELECT blob", 1);
    ASSERT_TRUE(results.ok()) << results.message();
    const auto& r = results->front();
    ASSERT_EQ(r.rows.size(), 1U);
    EXPECT_TRUE(r.truncated);
    ASSERT_TRUE(r.rows[0][0].has_value());
    // The text is "0x" and two hex digits for each byte, 6291458 characters in all. The first
    // three bytes are 0, 1 and 2.
    EXPECT_EQ(r.rows[0][0]->size(), 2 + 2 * size);
    EXPECT_EQ(r.rows[0][0]->substr(0, 8), "0x000102");
    EXPECT_TRUE(conn->usable());
}

TEST_F(MssqlRun, AnOpenTransactionsDescriptorGoesWithEveryBatchUntilItEnds) {
    auto server = TdsScriptServer::start();
    // An ENVCHANGE token of 11 bytes: type 08 begins a transaction, with a new value of 8 bytes
    // and an empty old value. The COMMIT reply below mirrors it with type 09, where the new value
    // is empty.
    server->on("BEGIN TRANSACTION", TdsReply().raw(tds::hex("e3 0b00 08 08 0102030405060708 00")).done(0));
    server->on("UPDATE t SET a = 1", TdsReply().done(2));
    server->on("COMMIT", TdsReply().raw(tds::hex("e3 0b00 09 00 08 0102030405060708")).done(0));
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    for (const char* sql : {"BEGIN TRANSACTION", "UPDATE t SET a = 1", "COMMIT"}) {
        auto results = run(*conn, sql);
        ASSERT_TRUE(results.ok()) << results.message();
    }
    // The descriptor's bytes 01 to 08 read as a little-endian number.
    constexpr std::uint64_t kOpen = 0x0807060504030201;
    EXPECT_EQ(server->batches(),
              (std::vector<std::string>{"BEGIN TRANSACTION", "SELECT @@ROWCOUNT", "UPDATE t SET a = 1",
                                        "SELECT @@ROWCOUNT", "COMMIT", "SELECT @@ROWCOUNT"}));
    // BEGIN itself goes out with 0, but its row count query already carries the descriptor. COMMIT
    // still carries it, and only the query after it is back to 0.
    EXPECT_EQ(server->batch_transactions(), (std::vector<std::uint64_t>{0, kOpen, kOpen, kOpen, kOpen, 0}));
}

TEST_F(MssqlRun, AKillFromASecondConnectionEndsAStalledBatch) {
    auto server = TdsScriptServer::start();
    server->stall_on("WAITFOR DELAY '01:00:00'");
    auto victim = connect_ok(*server);
    auto killer = connect_ok(*server);
    ASSERT_TRUE(victim && killer);
    // The victim's session id has to be read first, since its connection is busy once the batch
    // stalls.
    auto spid = rt.block_on(fetch_rows(*victim, "SELECT @@SPID", 1));
    ASSERT_TRUE(spid.ok()) << spid.message();
    ASSERT_EQ(spid->rows.size(), 1U);
    const std::string victim_spid = *spid->rows[0][0];
    // run blocks its caller, so the stalled batch needs a thread of its own while this one sends
    // the KILL.
    auto stalled = std::async(std::launch::async, [&] { return run(*victim, "WAITFOR DELAY '01:00:00'"); });
    // Without this wait the KILL could reach the server before the batch it is meant to end.
    ASSERT_TRUE(server->wait_for_batch("WAITFOR DELAY '01:00:00'"));
    auto killed = run(*killer, "KILL " + victim_spid);
    ASSERT_TRUE(killed.ok()) << killed.message();
    auto outcome = stalled.get();
    ASSERT_FALSE(outcome.ok());
    // The server's own error reaches the caller, rather than a plain message about a lost
    // connection.
    EXPECT_EQ(outcome.message(), "Cannot continue the execution because the session is in the kill state.");
    auto after = run(*victim, "SELECT @@SPID");
    EXPECT_FALSE(after.ok());
    EXPECT_FALSE(victim->usable());
}

TEST_F(MssqlRun, ARunCutOffMidResponseLeavesTheConnectionUnusable) {
    auto server = TdsScriptServer::start();
    server->stall_on("WAITFOR DELAY '01:00:00'");
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    // The run is dropped when the limit ends it (the stalled batch never answers).
    const bool finished = rt.block_on(runtime::with_deadline(
        std::chrono::milliseconds(200), [](SqlConn& c) -> boost::asio::awaitable<void> {
            // The collector lives in the coroutine's frame, so it lasts as long as the run that
            // writes to it. The result is discarded because the deadline is expected to come
            // first.
            ResultCollector sink(10);
            (void)co_await c.run("WAITFOR DELAY '01:00:00'", sink);
        }(*conn)));
    EXPECT_FALSE(finished);
    // A late reply to the dropped batch could be taken for the answer to the next one, so the
    // connection refuses further use.
    EXPECT_FALSE(conn->usable());
    auto again = run(*conn, "SELECT @@SPID");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(), "The connection to SQL Server was lost");
}

}  // namespace
}  // namespace quorv::db::mssql::test

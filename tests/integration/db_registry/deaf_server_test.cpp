// A server speaking the PostgreSQL protocol that takes every cancel request and reads on (a
// stand-in written for it): a statement that a stop did not end within its limit loses its
// connection and answers so, the capped first rows of a plain read answer without waiting for
// that stop, and the owner's next statement goes to a fresh connection.
#include <boost/json/parse.hpp>

#include <filesystem>
#include <thread>

#include "fixture.hpp"
#include "peers/process.hpp"

namespace db_registry_test {
namespace {

class DeafServer : public DbRegistryTest {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("quorv-deaf-pg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        log_ = dir_ / "peer.log";
        port_ = testpeers::free_port();
        peer_ = testpeers::Child::start(
            {"/usr/bin/python3", QUORV_DEAF_POSTGRES, std::to_string(port_), log_.string()}, {},
            dir_ / "stderr.log");
        ASSERT_TRUE(eventually([&] { return said("listening") > 0; })) << testpeers::read_file(log_);
    }
    void TearDown() override {
        DbRegistryTest::TearDown();
        peer_ = testpeers::Child{};
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // How many lines of the peer's log hold `what`.
    std::size_t said(const std::string& what) const {
        const std::string text = testpeers::read_file(log_);
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    std::filesystem::path dir_;
    std::filesystem::path log_;
    std::uint16_t port_ = 0;
    testpeers::Child peer_;
};

TEST_F(DeafServer, ACancelTheServerIgnoresClosesTheStatementsConnection) {
    connect("deaf", pg_record("deaf", port_));
    const std::string before = first_cell(execute("deaf", "postgres", "tab", "SELECT pg_backend_pid()"));
    // A statement that is read to its end (not a plain read: nextval acts beyond its rows), whose
    // rows never end.
    auto running = execute_later("deaf", "postgres", "tab", "SELECT endless, nextval('s') FROM rows");
    ASSERT_TRUE(eventually([&] { return said("endless") == 1; })) << testpeers::read_file(log_);
    EXPECT_TRUE(ok("db_cancel", session_args("deaf", "postgres", "tab")).is_null());
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready) << "the statement reads on";
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value done = json::parse(answer.json);
    EXPECT_EQ(done.at("error").at("message"),
              json::value("The server did not stop the statement; its connection was closed."))
        << answer.json;
    EXPECT_TRUE(done.at("results").as_array().empty()) << answer.json;
    // The owner's next statement runs on a connection of its own.
    const std::string after = first_cell(execute("deaf", "postgres", "tab", "SELECT pg_backend_pid()"));
    EXPECT_NE(after, before);
    EXPECT_EQ(first_cell(execute("deaf", "postgres", "tab", "SELECT 1")), "x");
    ok("db_disconnect", R"({"id":"deaf"})");
}

TEST_F(DeafServer, ACappedReadAnswersAndItsIgnoredStopClosesTheConnectionBeforeTheNextStatement) {
    connect("deaf", pg_record("deaf", port_));
    const std::string before = first_cell(execute("deaf", "postgres", "tab", "SELECT pg_backend_pid()"));
    auto capped = execute_later("deaf", "postgres", "tab", "SELECT endless FROM rows");
    ASSERT_EQ(capped.wait_for(kGiveUp), std::future_status::ready) << "the capped read waits for its stop";
    const test::Answer answer = capped.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value done = json::parse(answer.json);
    ASSERT_TRUE(done.at("error").is_null()) << answer.json;
    const json::value& result = done.at("results").at(0);
    EXPECT_EQ(result.at("rows").as_array().size(), 1000u);
    EXPECT_EQ(result.at("truncated"), json::value(true));
    EXPECT_TRUE(eventually([&] { return said("cancel ignored") >= 1; }));
    // The stop was taken and the rows went on: the connection is closed once the stop's limit
    // has passed, and the next statement runs on a fresh one.
    auto next = execute_later("deaf", "postgres", "tab", "SELECT pg_backend_pid()");
    ASSERT_EQ(next.wait_for(kGiveUp), std::future_status::ready) << "the next statement waits for ever";
    const test::Answer second = next.get();
    ASSERT_TRUE(second.resolved) << second.json;
    EXPECT_NE(first_cell(json::parse(second.json)), before);
    ok("db_disconnect", R"({"id":"deaf"})");
}

}  // namespace
}  // namespace db_registry_test

// INFO, INFO keyspace and CLIENT LIST texts, saved database numbers, error texts, versions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/redis/browse.hpp"
#include "db/redis/text.hpp"

namespace text_test {

using namespace quorv::db::redis;

// The reader has no way to report a bad value: missing, empty and unreadable fields all come out
// as database 0.
TEST(RedisText, ReadsSavedDatabaseNumbers) {
    // The whole text must be a number with at most one sign, so "1a" and " 1" give 0 and not 1. A
    // number too large for 64 bits also gives 0 instead of the nearest limit, while the smallest
    // one is still read exactly.
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
        {std::nullopt, 0},
        {"", 0},
        {"3", 3},
        {"+4", 4},
        {"-2", -2},
        {"abc", 0},
        {"1a", 0},
        {" 1", 0},
        {"+", 0},
        {"99999999999999999999", 0},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& [field, number] : cases)
        EXPECT_EQ(redis_database_number(field), number) << field.value_or("<none>");
}

TEST(RedisText, ParsesInfoSections) {
    // The text mixes both line ends, pads a header with spaces, has an entry before any header and
    // a line without a colon.
    const auto sections = parse_redis_info(
        "uptime:5\r\n# Server\r\nredis_version:7.0.15\r\nexecutable:/usr/bin/redis-server\r\n\r\n"
        "  # Clients  \nconnected_clients:1\nnot an entry\nlisten:127.0.0.1:6379\n# Keyspace\n");
    // Entries before the first header go into a section called Server, and the real header then
    // opens a second one of the same name. Values are split at the first colon, so the address
    // keeps its port; a line without a colon is dropped, and a header without entries still gives
    // a section.
    const InfoSections expected = {
        {"Server", {{"uptime", "5"}}},
        {"Server", {{"redis_version", "7.0.15"}, {"executable", "/usr/bin/redis-server"}}},
        {"Clients", {{"connected_clients", "1"}, {"listen", "127.0.0.1:6379"}}},
        {"Keyspace", {}},
    };
    EXPECT_EQ(sections, expected);
    EXPECT_EQ(redis_version_text(sections), "Redis 7.0.15");
    // The text carries both version fields and the Valkey one wins, although it is followed by
    // redis_version.
    EXPECT_EQ(redis_version_text(parse_redis_info("# Server\nvalkey_version:8.0.1\nredis_version:7.2.4\n")),
              "Valkey 8.0.1");
    EXPECT_EQ(redis_version_text(parse_redis_info("# Server\nuptime:1\n")), "Redis");
}

TEST(RedisText, ParsesTheKeyspace) {
    using List = std::vector<std::pair<std::int64_t, std::uint64_t>>;
    // The second argument is a database that must be listed even when the server does not mention
    // it; it then has 0 keys.
    EXPECT_EQ(parse_keyspace("# Keyspace\r\n", 0), (List{{0, 0}}));
    EXPECT_EQ(parse_keyspace("# Keyspace\r\n", 3), (List{{3, 0}}));
    // Databases come out in numeric order, so 2 stands before 10 although the text has them the
    // other way round. Entries with a bad number, a bad key count or no key count are left out.
    EXPECT_EQ(
        parse_keyspace("# Keyspace\r\ndb10:keys=4,expires=0,avg_ttl=0\r\ndb2:keys=12,expires=1,avg_ttl=0\r\n"
                       "dbx:keys=1\r\ndb5:keys=many\r\ndb6:expires=1\r\n",
                       0),
        (List{{0, 0}, {2, 12}, {10, 4}}));
    // A database that the server does list appears once, with its real count, and the last line
    // needs no line end.
    EXPECT_EQ(parse_keyspace("db0:keys=7,expires=0", 0), (List{{0, 7}}));
}

TEST(RedisText, ParsesClientLists) {
    // Fields are split at spaces and then at the first "=", so "a=b=c" keeps "b=c" as its value.
    // An empty value stays as an empty entry, while a word without "=" is dropped without losing
    // the fields after it.
    const auto clients = parse_client_list(
        "id=3 addr=127.0.0.1:5000 name= flags=N cmd=client|list\nid=4 junk addr=127.0.0.1:5001 a=b=c\n");
    ASSERT_EQ(clients.size(), 2U);
    EXPECT_EQ(clients[0].at("id"), "3");
    EXPECT_EQ(clients[0].at("name"), "");
    EXPECT_EQ(clients[0].at("cmd"), "client|list");
    EXPECT_EQ(clients[1].at("a"), "b=c");
    EXPECT_EQ(clients[1].count("junk"), 0U);
}

TEST(RedisText, NamesAuthenticationFaultsPlainly) {
    EXPECT_EQ(redis_error_text("NOAUTH Authentication required."), kWantsPassword);
    EXPECT_EQ(redis_error_text("WRONGPASS invalid username-password pair or user is disabled."),
              kWantsPassword);
    EXPECT_EQ(redis_error_text("ERR unknown command"), "ERR unknown command");
}

TEST(RedisText, SaysWhichClusterNodeHoldsAKey) {
    // The sentence needs the exact first word and an address. "MOVED 3999" lacks the address and
    // "MOVEDX" is another word, so both are passed on unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"MOVED 3999 127.0.0.1:7002",
         "This server is a node of a Redis cluster; the key is held by the node at 127.0.0.1:7002."},
        {"ASK 12182 10.0.0.5:6380",
         "This server is a node of a Redis cluster; the key is being moved to the node at 10.0.0.5:6380."},
        {"MOVED 3999", "MOVED 3999"},
        {"MOVEDX 1 a:1", "MOVEDX 1 a:1"},
    };
    for (const auto& [line, sentence] : cases) EXPECT_EQ(redis_error_text(line), sentence) << line;
}

TEST(RedisText, ClampsScanCounts) {
    // Counts are held between 10 and 2000, and an empty pattern becomes "*". Index 5 in the lines
    // below is the word after COUNT.
    EXPECT_EQ(scan_command("0", "", 0), (Command{"SCAN", "0", "MATCH", "*", "COUNT", "10"}));
    EXPECT_EQ(scan_command("17", "user:*", 5), (Command{"SCAN", "17", "MATCH", "user:*", "COUNT", "10"}));
    EXPECT_EQ(scan_command("0", "*", 11)[5], "11");
    EXPECT_EQ(scan_command("0", "*", 2000)[5], "2000");
    EXPECT_EQ(scan_command("0", "*", 5000)[5], "2000");
}

}  // namespace text_test

// The Redis commands through the dispatcher: connecting (plain, password, ACL users, TLS with the
// right and a wrong name, "prefer" on TLS and plain servers, directly and through an SSH tunnel, a
// server that never answers), the databases and INFO, key pages (also of an ACL user limited to
// some keys), previews of every type (elements that are not UTF-8, a string past the preview's
// size, RESP3 answers after HELLO 3), the command line's read-only, production and SELECT rules, a
// cluster node's redirection, and what the scripted server sends that Redis 7.0 does not.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <fstream>

#include "db/redis/page_ahead.hpp"
#include "db/registry/registry.hpp"
#include "db/store/store.hpp"
#include "redis_fixture.hpp"
#include "sessions/catalog.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_redis_test {
namespace {

namespace asio = boost::asio;

constexpr const char* kWantsPassword = "The server wants a password, or the one given was refused";

std::string text_of(const json::value& v) {
    return std::string(v.as_string());
}

class RedisCommands : public RedisTest {
  protected:
    std::shared_ptr<db::RedisDatabase> entry(const std::string& id) {
        return shell->runtime().block_on([&]() -> asio::awaitable<std::shared_ptr<db::RedisDatabase>> {
            auto open = co_await state->slot<db::DatabaseSlot>().state.lock();
            auto found = db::lookup_redis_database(open->open, id);
            co_return found ? *found : nullptr;
        }());
    }
    // The reply text of a "done" answer.
    std::string reply(const std::string& id, const std::string& line, bool confirmed = false, int db = 0) {
        const json::value answer = command(id, line, confirmed, db);
        EXPECT_EQ(answer.at("status"), json::value("done")) << json::serialize(answer);
        return text_of(answer.at("reply").at("text"));
    }
    json::value with_args(const std::string& id, int db, const std::string& args_json,
                          bool confirmed = true) {
        return ok("db_redis_command", R"({"id":)" + quoted(id) + R"(,"db":)" + std::to_string(db) +
                                          R"(,"line":null,"args":)" + args_json + R"(,"confirmed":)" +
                                          (confirmed ? "true" : "false") + "}");
    }
    json::value preview(const std::string& id, int db, const std::string& key) {
        return ok("db_redis_get", R"({"id":)" + quoted(id) + R"(,"db":)" + std::to_string(db) + R"(,"key":)" +
                                      quoted(key) + "}");
    }
    json::value scan(const std::string& id, int db, const std::string& pattern, const std::string& cursor,
                     int count) {
        return ok("db_redis_scan", R"({"id":)" + quoted(id) + R"(,"db":)" + std::to_string(db) +
                                       R"(,"pattern":)" + quoted(pattern) + R"(,"cursor":)" + quoted(cursor) +
                                       R"(,"count":)" + std::to_string(count) + "}");
    }
    // Database `db` of the plain server emptied and filled with the keys PREFIX1 .. PREFIXn (strings).
    void fill(const std::string& id, int db, const std::string& prefix, int n) {
        with_args(id, db, R"(["FLUSHDB"])");
        with_args(id, db,
                  R"js(["EVAL","for i=1,)js" + std::to_string(n) + R"js( do redis.call('SET', ')js" + prefix +
                      R"js(' .. i, i) end","0"])js");
    }
    // How often the plain server has run COMMAND (lower case, as INFO names it) since its counts
    // were last reset (CONFIG RESETSTAT).
    static long calls_of(const std::string& command) {
        const auto info = RedisPeers::plain().cli({"INFO", "commandstats"});
        const std::string tag = "cmdstat_" + command + ":calls=";
        const std::size_t at = info.output.find(tag);
        return at == std::string::npos ? 0L : std::stol(info.output.substr(at + tag.size()));
    }
    // The keys the plain server's own SCAN lists in database `db` for that cursor, pattern and count.
    static std::vector<std::string> server_scan(int db, const std::string& cursor, const std::string& pattern,
                                                int count) {
        const auto listed = RedisPeers::plain().cli(
            {"-n", std::to_string(db), "SCAN", cursor, "MATCH", pattern, "COUNT", std::to_string(count)});
        std::vector<std::string> keys;
        std::size_t at = listed.output.find('\n');
        for (std::size_t end;
             at != std::string::npos && (end = listed.output.find('\n', at + 1)) != std::string::npos;
             at = end)
            keys.push_back(listed.output.substr(at + 1, end - at - 1));
        return keys;
    }
    sessions::SessionConfig ssh_session() {
        sessions::NewSession s;
        s.name = "Bastion";
        s.host = "127.0.0.1";
        s.port = Peers::sshd().port();
        s.username = testpeers::kPasswordUser;
        s.kind = sessions::SessionKind::ssh;
        s.auth_method =
            sessions::AuthMethod{sessions::auth::Password{std::string(testpeers::kPassword), std::nullopt}};
        sessions::SessionConfig out;
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
            auto created = co_await sessions::create_session(m, std::move(s));
            EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
            if (created) out = *created;
        });
        return out;
    }
};

TEST_F(RedisCommands, ConnectsPlainAndAnswersWhatTheServerIs) {
    const std::uint16_t port = RedisPeers::plain().port();
    RedisPeers::plain().cli({"-n", "7", "SET", "seven", "7"});
    const json::value detected = connect("p", plain_record("p", port, R"(,"database":"3")"));
    EXPECT_EQ(detected.at("engine"), json::value("redis"));
    EXPECT_EQ(detected.at("defaultDatabase"), json::value("3"));
    EXPECT_EQ(detected.at("server").at("version"), json::value("Redis 7.0.15"));
    EXPECT_EQ(detected.at("server").at("currentDatabase"), json::value("3"));
    EXPECT_TRUE(detected.at("server").at("currentUser").is_null());
    const json::array& databases = detected.at("databases").as_array();
    EXPECT_NE(std::find(databases.begin(), databases.end(), json::value("3")), databases.end());
    EXPECT_NE(std::find(databases.begin(), databases.end(), json::value("7")), databases.end());

    const json::value list = ok("db_redis_databases", R"({"id":"p"})");
    bool three = false;
    std::int64_t last = -1;
    for (const json::value& pair : list.as_array()) {
        const std::int64_t number = pair.at(0).as_int64();
        EXPECT_GT(number, last);
        last = number;
        if (number == 3) three = pair.at(1).as_int64() == 0;
        if (number == 7) {
            EXPECT_EQ(pair.at(1).as_int64(), 1);
        }
    }
    EXPECT_TRUE(three);

    const json::value info = ok("db_redis_info", R"({"id":"p"})");
    EXPECT_EQ(info.at(0).at(0), json::value("Server"));
    EXPECT_EQ(info.at(0).at(1).at(0).at(0), json::value("redis_version"));
    const json::value clients = ok("db_redis_clients", R"({"id":"p"})");
    ASSERT_FALSE(clients.as_array().empty());
    EXPECT_TRUE(clients.at(0).as_object().contains("addr"));

    // "abc" is database 0.
    EXPECT_EQ(connect("q", plain_record("q", port, R"(,"database":"abc")")).at("defaultDatabase"),
              json::value("0"));
    // SQL commands refuse a Redis entry; Redis commands refuse an SQL one.
    EXPECT_EQ(rejected("db_execute", execute_args("p", "0", "tab", "SELECT 1")),
              "That is a Redis connection");
    const std::string file =
        (std::filesystem::temp_directory_path() / ("quorv-redis-" + std::to_string(::getpid()) + ".db"))
            .string();
    std::ofstream(file).close();
    connect("s", sqlite_record("s", file));
    EXPECT_EQ(rejected("db_redis_info", R"({"id":"s"})"), "That is not a Redis connection");
    EXPECT_EQ(rejected("db_redis_info", R"({"id":"nope"})"), "Not connected");
    ok("db_disconnect", R"({"id":"s"})");
    std::filesystem::remove(file);
    ok("db_disconnect", R"({"id":"p"})");
    EXPECT_EQ(rejected("db_redis_info", R"({"id":"p"})"), "Not connected");
    switch_databases(false);
    EXPECT_EQ(rejected("db_redis_info", R"({"id":"q"})"), kSwitchOff);
}

TEST_F(RedisCommands, PasswordsAndAclUsers) {
    const std::uint16_t secured = RedisPeers::with_password().port();
    EXPECT_EQ(connect_refused("a", plain_record("a", secured)), kWantsPassword);
    EXPECT_EQ(connect_refused("a", plain_record("a", secured, R"(,"password":"wrong")")), kWantsPassword);
    connect("a", plain_record("a", secured, R"(,"password":)" + quoted(kRedisPassword)));
    EXPECT_EQ(reply("a", "PING"), "PONG");

    const std::uint16_t port = RedisPeers::plain().port();
    EXPECT_EQ(connect_refused("u", plain_record("u", port, R"(,"username":"alice","password":"nope")")),
              kWantsPassword);
    connect("u", plain_record("u", port, R"(,"username":"alice","password":)" + quoted(kAclPassword)));
    EXPECT_EQ(reply("u", "ACL WHOAMI"), "\"alice\"");
    connect("r", plain_record("r", port, R"(,"username":"reader","password":"reader-Pass")"));
    const json::value denied = command("r", "SET k v");
    EXPECT_EQ(denied.at("reply").at("isError"), json::value(true));
    EXPECT_EQ(text_of(denied.at("reply").at("text")).rfind("(error) NOPERM", 0), 0U)
        << json::serialize(denied);
}

TEST_F(RedisCommands, PreviewsEveryType) {
    connect("v", plain_record("v", RedisPeers::plain().port()));
    const int db = 5;
    const auto run = [&](const std::string& args) {
        const json::value answer = with_args("v", db, args);
        EXPECT_EQ(answer.at("reply").at("isError"), json::value(false)) << args << json::serialize(answer);
    };
    run(R"(["FLUSHDB"])");
    run(R"(["SET","str","h\u00e9llo"])");
    run(R"js(["EVAL","redis.call('SET', KEYS[1], '\\0\\255')","1","bin"])js");
    run(R"(["SET","ttl","x","PX","100000"])");
    run(R"(["EVAL","for i=1,2500 do redis.call('RPUSH', KEYS[1], i) end","1","long"])");
    run(R"(["RPUSH","short","a","b","c"])");
    run(R"(["HSET","h","f1","v1","f2","v2"])");
    run(R"(["SADD","s","m1","m2"])");
    run(R"(["ZADD","z","1.5","a","+inf","b","-2","c"])");
    run(R"(["XADD","x","1-0","f","v1"])");
    run(R"(["XADD","x","2-0","f","v2","g","w"])");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"str",
         R"({"key":"str","ttlMs":null,"length":6,"truncated":false,"value":{"kind":"string","value":"h\u00e9llo","binary":false},"keyBytes":null})"},
        {"bin",
         R"({"key":"bin","ttlMs":null,"length":2,"truncated":false,"value":{"kind":"string","value":"0x00ff","binary":true},"keyBytes":null})"},
        {"short",
         R"({"key":"short","ttlMs":null,"length":3,"truncated":false,"value":{"kind":"list","items":["a","b","c"]},"keyBytes":null})"},
        {"h",
         R"({"key":"h","ttlMs":null,"length":2,"truncated":false,"value":{"kind":"hash","entries":[["f1","v1"],["f2","v2"]]},"keyBytes":null})"},
        {"z",
         R"({"key":"z","ttlMs":null,"length":3,"truncated":false,"value":{"kind":"zset","members":[["c",-2.0],["a",1.5],["b",null]]},"keyBytes":null})"},
        {"x",
         R"({"key":"x","ttlMs":null,"length":2,"truncated":false,"value":{"kind":"stream","entries":[["2-0",[["f","v2"],["g","w"]]],["1-0",[["f","v1"]]]]},"keyBytes":null})"},
        {"missing",
         R"({"key":"missing","ttlMs":null,"length":0,"truncated":false,"value":{"kind":"none"},"keyBytes":null})"},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(preview("v", db, key), json::parse(expected)) << key;

    const json::value set = preview("v", db, "s");
    EXPECT_EQ(set.at("value").at("kind"), json::value("set"));
    EXPECT_EQ(set.at("value").at("members").as_array().size(), 2U);
    const json::value long_list = preview("v", db, "long");
    EXPECT_EQ(long_list.at("length"), json::value(2500));
    EXPECT_EQ(long_list.at("truncated"), json::value(true));
    EXPECT_EQ(long_list.at("value").at("items").as_array().size(), 1000U);
    EXPECT_EQ(long_list.at("value").at("items").at(999), json::value("1000"));
    const json::value expiring = preview("v", db, "ttl");
    ASSERT_TRUE(expiring.at("ttlMs").is_int64()) << json::serialize(expiring);
    EXPECT_GT(expiring.at("ttlMs").as_int64(), 0);
    EXPECT_LE(expiring.at("ttlMs").as_int64(), 100000);
}

// An ACL user limited to "app:*" still gets the key page: SCAN lists every key, TYPE and PTTL are
// refused for the others, which are listed marked instead of failing the page.
TEST_F(RedisCommands, AnAclUserLimitedToSomeKeysGetsThePageWithTheOthersMarked) {
    connect("admin", plain_record("admin", RedisPeers::plain().port()));
    const int db = 10;
    with_args("admin", db, R"(["FLUSHDB"])");
    with_args(
        "admin", db,
        R"js(["EVAL","redis.call('SET', 'app:1', 'one') redis.call('HSET', 'app:h', 'f', 'v') redis.call('PEXPIRE', 'app:h', 100000) redis.call('SET', 'secret:1', 's') redis.call('SET', 'secret:2', 't')","0"])js");
    connect("acl", plain_record("acl", RedisPeers::plain().port(),
                                std::string(R"(,"username":")") + kAppUser + R"(","password":")" +
                                    kAppPassword + R"(")"));
    std::map<std::string, json::value> listed;
    std::string cursor = "0";
    int pages = 0;
    do {
        const json::value page = scan("acl", db, "*", cursor, 1000);
        cursor = text_of(page.at("cursor"));
        for (const json::value& key : page.at("keys").as_array()) listed[text_of(key.at("key"))] = key;
        ASSERT_LT(++pages, 1000);
    } while (cursor != "0");
    ASSERT_EQ(listed.size(), 4U);
    EXPECT_EQ(listed["app:1"],
              json::parse(R"({"key":"app:1","kind":"string","ttlMs":null,"keyBytes":null})"));
    EXPECT_EQ(listed["app:h"].at("kind"), json::value("hash"));
    EXPECT_TRUE(listed["app:h"].at("ttlMs").is_int64());
    EXPECT_FALSE(listed["app:h"].as_object().contains("denied"));
    for (const std::string key : {"secret:1", "secret:2"})
        EXPECT_EQ(listed[key], json::parse(R"({"key":")" + key +
                                           R"(","kind":"","ttlMs":null,"keyBytes":null,"denied":true})"))
            << key;
    EXPECT_EQ(preview("acl", db, "app:h").at("value"),
              json::parse(R"({"kind":"hash","entries":[["f","v"]]})"));
    const std::string refused = rejected("db_redis_get", R"({"id":"acl","db":10,"key":"secret:1"})");
    EXPECT_EQ(refused.rfind("NOPERM", 0), 0U) << refused;
}

// Hash fields and values, list items, set and sorted-set members and stream fields that are not
// UTF-8 keep their bytes: each byte outside UTF-8 is written "\xNN", as in a key, and (but for a
// stream's) the element's bytes travel beside as hex digits, as a key's do.
TEST_F(RedisCommands, ElementsThatAreNotUtf8KeepTheirBytes) {
    connect("e", plain_record("e", RedisPeers::plain().port()));
    const int db = 11;
    with_args("e", db, R"(["FLUSHDB"])");
    with_args(
        "e", db,
        R"js(["EVAL","redis.call('HSET', 'h', 'f\\255', 'v\\254') redis.call('RPUSH', 'l', 'a\\128b') redis.call('SADD', 's', '\\255') redis.call('ZADD', 'z', 1, 'm\\255') redis.call('XADD', 'x', '1-0', 'k\\255', '\\254')","0"])js");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"h", R"({"kind":"hash","entries":[["f\\xff","v\\xfe"]],"entryBytes":[["66ff","76fe"]]})"},
        {"l", R"({"kind":"list","items":["a\\x80b"],"itemBytes":["618062"]})"},
        {"s", R"({"kind":"set","members":["\\xff"],"memberBytes":["ff"]})"},
        {"z", R"({"kind":"zset","members":[["m\\xff",1.0]],"memberBytes":["6dff"]})"},
        {"x", R"({"kind":"stream","entries":[["1-0",[["k\\xff","\\xfe"]]]]})"},
    };
    for (const auto& [key, value] : cases)
        EXPECT_EQ(preview("e", db, key).at("value"), json::parse(value)) << key;
}

// A string longer than a preview reads is previewed by its start, marked truncated, where the
// whole value was refused as a reply too large (and the connection with it).
TEST_F(RedisCommands, AStringPastThePreviewsSizeIsPreviewedByItsStart) {
    connect("g", plain_record("g", RedisPeers::plain().port()));
    const int db = 12;
    with_args("g", db, R"(["FLUSHDB"])");
    with_args(
        "g", db,
        R"js(["EVAL","redis.call('SET', 'big', string.rep('a', 17 * 1024 * 1024)) redis.call('SET', 'bigbin', string.rep('\\255', 3 * 1024 * 1024))","0"])js");
    const json::value big = preview("g", db, "big");
    EXPECT_EQ(big.at("length"), json::value(17 * 1024 * 1024));
    EXPECT_EQ(big.at("truncated"), json::value(true));
    EXPECT_EQ(big.at("value").at("binary"), json::value(false));
    EXPECT_EQ(big.at("value").at("value"), json::value(std::string(1024 * 1024, 'a')));
    const json::value bin = preview("g", db, "bigbin");
    EXPECT_EQ(bin.at("length"), json::value(3 * 1024 * 1024));
    EXPECT_EQ(bin.at("truncated"), json::value(true));
    EXPECT_EQ(bin.at("value").at("binary"), json::value(true));
    std::string hex = "0x";
    for (int i = 0; i < 1024 * 1024; ++i) hex += "ff";
    EXPECT_EQ(bin.at("value").at("value"), json::value(hex));
    EXPECT_EQ(reply("g", "STRLEN big", false, db), "(integer) 17825792");
}

// HELLO 3 in the console turns that database's connection to RESP3; previews and pages read its
// answers (sorted-set members as [member, double] pairs) as they read RESP2's.
TEST_F(RedisCommands, PreviewsReadResp3AnswersAfterHello3) {
    connect("r3", plain_record("r3", RedisPeers::plain().port()));
    const int db = 13;
    with_args("r3", db, R"(["FLUSHDB"])");
    with_args(
        "r3", db,
        R"js(["EVAL","redis.call('ZADD', 'z', 1.5, 'a', '+inf', 'b', -2, 'c') redis.call('HSET', 'h', 'f', 'v') redis.call('RPUSH', 'l', 'x', 'y') redis.call('SADD', 's', 'm') redis.call('XADD', 'x', '1-0', 'f', 'v') redis.call('SET', 'str', 'hi')","0"])js");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"z", R"({"kind":"zset","members":[["c",-2.0],["a",1.5],["b",null]]})"},
        {"h", R"({"kind":"hash","entries":[["f","v"]]})"},
        {"l", R"({"kind":"list","items":["x","y"]})"},
        {"s", R"({"kind":"set","members":["m"]})"},
        {"x", R"({"kind":"stream","entries":[["1-0",[["f","v"]]]]})"},
        {"str", R"({"kind":"string","value":"hi","binary":false})"},
    };
    for (const bool resp3 : {false, true}) {
        SCOPED_TRACE(resp3 ? "RESP3" : "RESP2");
        if (resp3) {
            const std::string hello = reply("r3", "HELLO 3", false, db);
            EXPECT_NE(hello.find("\"proto\" => (integer) 3"), std::string::npos) << hello;
        }
        for (const auto& [key, value] : cases) {
            const json::value got = preview("r3", db, key);
            EXPECT_EQ(got.at("value"), json::parse(value)) << key;
            EXPECT_EQ(got.at("truncated"), json::value(false)) << key;
        }
        const json::value page = scan("r3", db, "z", "0", 1000);
        EXPECT_EQ(page.at("keys"),
                  json::parse(R"([{"key":"z","kind":"zset","ttlMs":null,"keyBytes":null}])"));
    }
    // INFO, the databases and the clients come from the default database's connection, RESP3 too
    // once HELLO 3 was typed there.
    EXPECT_NE(reply("r3", "HELLO 3").find("\"proto\" => (integer) 3"), std::string::npos);
    EXPECT_EQ(ok("db_redis_info", R"({"id":"r3"})").at(0).at(1).at(0).at(0), json::value("redis_version"));
    bool listed = false;
    for (const json::value& pair : ok("db_redis_databases", R"({"id":"r3"})").as_array())
        listed = listed || (pair.at(0).as_int64() == db && pair.at(1).as_int64() == 6);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(ok("db_redis_clients", R"({"id":"r3"})").at(0).as_object().contains("addr"));
}

// A cluster node answers for a key another node holds with MOVED: the page says so in one sentence
// naming that node, whose own connection then opens the key.
TEST_F(RedisCommands, AClusterNodeSaysWhichNodeHoldsAKey) {
    const auto& nodes = RedisPeers::cluster().nodes();
    connect("c1", plain_record("c1", nodes[0]->port()));
    std::string elsewhere;
    for (int i = 0; i < 100 && elsewhere.empty(); ++i) {
        const std::string key = "cluster:" + std::to_string(i);
        if (!shell->call("db_redis_get", R"({"id":"c1","db":0,"key":")" + key + R"("})").resolved)
            elsewhere = key;
    }
    ASSERT_FALSE(elsewhere.empty()) << "every key was on the first node";
    const std::string said = rejected("db_redis_get", R"({"id":"c1","db":0,"key":")" + elsewhere + R"("})");
    const std::string start =
        "This server is a node of a Redis cluster; the key is held by the node at 127.0.0.1:";
    ASSERT_EQ(said.rfind(start, 0), 0U) << said;
    ASSERT_EQ(said.back(), '.');
    const std::string holder = said.substr(start.size(), said.size() - start.size() - 1);
    EXPECT_NE(holder, std::to_string(nodes[0]->port()));
    // The console says the same.
    EXPECT_EQ(reply("c1", "SET " + elsewhere + " there"), "(error) " + said);
    connect("c2", plain_record("c2", static_cast<std::uint16_t>(std::stoi(holder))));
    with_args("c2", 0, R"(["SET",")" + elsewhere + R"(","there"])");
    EXPECT_EQ(preview("c2", 0, elsewhere).at("value"),
              json::parse(R"({"kind":"string","value":"there","binary":false})"));
}

TEST_F(RedisCommands, AKeyThatIsNotUtf8IsListedMarkedAndOpensEditsRenamesAndDeletes) {
    connect("b", plain_record("b", RedisPeers::plain().port()));
    const int db = 7;
    with_args("b", db, R"(["FLUSHDB"])");
    // bk:\xff\x00\xfe and its look-alike: the same bytes with U+FFFD where the bad ones were.
    with_args(
        "b", db,
        R"js(["EVAL","redis.call('SET', KEYS[1], 'v1') redis.call('SET', KEYS[2], 'other')","2","x","bk:\ufffd\u0000\ufffd"])js");
    with_args("b", db, R"(["DEL","x"])");
    const std::string hex = "626b3aff00fe";
    ok("db_redis_command", R"({"id":"b","db":7,"line":null,"args":null,"confirmed":true,"argBytes":[")" +
                               std::string("534554") + R"(",")" + hex + R"(",")" + "7631" + R"("]})");

    const json::value page = scan("b", db, "bk:*", "0", 1000);
    std::map<std::string, json::value> listed;
    for (const json::value& key : page.at("keys").as_array())
        listed[text_of(key.at("key"))] = key.at("keyBytes");
    ASSERT_EQ(listed.size(), 2U) << json::serialize(page);
    const std::string shown = std::string("bk:\\xff") + std::string(1, '\0') + "\\xfe";
    ASSERT_EQ(listed.count(shown), 1U) << json::serialize(page);
    EXPECT_EQ(listed[shown], json::value(hex));
    EXPECT_TRUE(listed["bk:\xEF\xBF\xBD" + std::string(1, '\0') + "\xEF\xBF\xBD"].is_null());

    auto by_bytes = [&](const std::string& command, const std::vector<std::string>& more) {
        std::string args = R"(")" + command + R"(",")" + hex + R"(")";
        for (const auto& m : more) args += R"(,")" + m + R"(")";
        return ok("db_redis_command",
                  R"({"id":"b","db":7,"line":null,"args":null,"confirmed":true,"argBytes":[)" + args + "]}");
    };
    auto open = [&](const std::string& digits) {
        return ok("db_redis_get", R"({"id":"b","db":7,"key":"ignored","keyBytes":")" + digits + R"("})");
    };
    // Opens: its own value, not its look-alike's.
    json::value opened = open(hex);
    EXPECT_EQ(opened.at("key"), json::value(shown));
    EXPECT_EQ(opened.at("keyBytes"), json::value(hex));
    EXPECT_EQ(opened.at("value").at("value"), json::value("v1"));
    // Edits ("SET" "v2").
    by_bytes("534554", {"7632"});
    EXPECT_EQ(open(hex).at("value").at("value"), json::value("v2"));
    // Renames to bk:\xff (626b3aff).
    by_bytes("52454e414d45", {"626b3aff"});
    EXPECT_EQ(open("626b3aff").at("value").at("value"), json::value("v2"));
    EXPECT_EQ(open(hex).at("value").at("kind"), json::value("none"));
    // Deletes.
    const json::value deleted =
        ok("db_redis_command",
           R"({"id":"b","db":7,"line":null,"args":null,"confirmed":true,"argBytes":["44454c","626b3aff"]})");
    EXPECT_EQ(text_of(deleted.at("reply").at("text")), "(integer) 1");
    EXPECT_EQ(open("626b3aff").at("value").at("kind"), json::value("none"));
    // The look-alike was never touched.
    EXPECT_EQ(
        preview("b", db, "bk:\xEF\xBF\xBD" + std::string(1, '\0') + "\xEF\xBF\xBD").at("value").at("value"),
        json::value("other"));
    EXPECT_EQ(rejected("db_redis_get", R"({"id":"b","db":7,"key":"","keyBytes":"6g"})"),
              "A key's bytes must be given as pairs of hexadecimal digits");
}

TEST_F(RedisCommands, ScansPagesWithTypesAndTimes) {
    connect("k", plain_record("k", RedisPeers::plain().port()));
    const int db = 6;
    with_args("k", db, R"(["FLUSHDB"])");
    with_args(
        "k", db,
        R"js(["EVAL","for i=1,30 do redis.call('SET', 'scan:' .. i, i) end redis.call('PEXPIRE', 'scan:1', 100000) redis.call('SET', 'other', 1)","0"])js");
    std::set<std::string> seen;
    std::string cursor = "0";
    int pages = 0;
    do {
        const json::value page = scan("k", db, "scan:*", cursor, 0);
        cursor = text_of(page.at("cursor"));
        for (const json::value& key : page.at("keys").as_array()) {
            seen.insert(text_of(key.at("key")));
            EXPECT_EQ(key.at("kind"), json::value("string"));
            if (key.at("key") == json::value("scan:1")) {
                EXPECT_TRUE(key.at("ttlMs").is_int64());
            } else {
                EXPECT_TRUE(key.at("ttlMs").is_null());
            }
        }
        ASSERT_LT(++pages, 1000);
    } while (cursor != "0");
    EXPECT_EQ(seen.size(), 30U);
    EXPECT_EQ(seen.count("other"), 0U);
    // An empty pattern matches everything.
    std::size_t all = 0;
    cursor = "0";
    do {
        const json::value page = scan("k", db, "", cursor, 5000);
        cursor = text_of(page.at("cursor"));
        all += page.at("keys").as_array().size();
    } while (cursor != "0");
    EXPECT_EQ(all, 31U);
}

// A key page sends the next page's SCAN in the same exchange as its own TYPE and PTTL, and the next
// page's call uses that answer instead of scanning again: every SCAN is sent once, one page ahead.
// A call for another pattern, or a typed command in between, asks afresh.
TEST_F(RedisCommands, APageAsksTheNextPagesScanAheadAndTheNextPageUsesIt) {
    connect("ahead", plain_record("ahead", RedisPeers::plain().port()));
    const int db = 14;
    fill("ahead", db, "ahead:", 300);
    // SCANs the server has run since the last reset.
    const auto scans = [] { return calls_of("scan"); };
    const auto reset = [] { RedisPeers::plain().cli({"CONFIG", "RESETSTAT"}); };
    reset();
    json::value page = scan("ahead", db, "ahead:*", "0", 10);
    std::string cursor = text_of(page.at("cursor"));
    ASSERT_NE(cursor, "0");
    EXPECT_EQ(scans(), 2) << "the first page and the one after it";
    std::set<std::string> seen;
    for (const json::value& key : page.at("keys").as_array()) seen.insert(text_of(key.at("key")));
    long pages = 1;
    // A page read ahead is kept for its call for kPageAheadLife after its answer, which came after
    // the previous call began: a machine that held this test longer than that between two calls
    // makes that call ask afresh, one SCAN more. Without such a pause every SCAN goes once.
    long held_past_life = 0;
    auto previous_began = std::chrono::steady_clock::now();
    while (cursor != "0") {
        const auto began = std::chrono::steady_clock::now();
        page = scan("ahead", db, "ahead:*", cursor, 10);
        if (std::chrono::steady_clock::now() - previous_began >= db::redis::kPageAheadLife) ++held_past_life;
        previous_began = began;
        cursor = text_of(page.at("cursor"));
        for (const json::value& key : page.at("keys").as_array()) {
            seen.insert(text_of(key.at("key")));
            EXPECT_EQ(key.at("kind"), json::value("string"));
        }
        ++pages;
        ASSERT_LT(pages, 1000);
    }
    EXPECT_EQ(seen.size(), 300U);
    EXPECT_GE(scans(), pages);
    EXPECT_LE(scans(), pages + held_past_life) << "each page's SCAN was sent once";

    // Another pattern (an empty one is "*") drops what was asked ahead for the first.
    reset();
    page = scan("ahead", db, "ahead:*", "0", 10);
    cursor = text_of(page.at("cursor"));
    EXPECT_EQ(scans(), 2);
    scan("ahead", db, "", cursor, 10);
    EXPECT_EQ(scans(), 4) << "the other pattern's page and the one after it";
    // So does a typed command: the key it deletes is not listed from an answer older than it.
    reset();
    page = scan("ahead", db, "ahead:*", "0", 10);
    cursor = text_of(page.at("cursor"));
    EXPECT_EQ(scans(), 2);
    // The keys of the page after it, as the server lists them now.
    const std::vector<std::string> listed = server_scan(db, cursor, "ahead:*", 10);
    const std::set<std::string> next(listed.begin(), listed.end());
    reset();
    ASSERT_FALSE(next.empty());
    const std::string gone = *next.begin();
    with_args("ahead", db, R"(["DEL",")" + gone + R"("])");
    page = scan("ahead", db, "ahead:*", cursor, 10);
    EXPECT_EQ(scans(), 2) << "the page asked afresh, and the one after it";
    for (const json::value& key : page.at("keys").as_array()) EXPECT_NE(text_of(key.at("key")), gone);
}

// A page that walks the keys gets the next page read ahead (its TYPE and PTTL answered before its
// call), and a command typed meanwhile drops what was read: the page after it lists what the
// server holds now.
TEST_F(RedisCommands, AWalkingPageGetsTheNextPageReadAheadAndATypedCommandDropsIt) {
    connect("read", plain_record("read", RedisPeers::plain().port()));
    const int db = 13;
    fill("read", db, "read:", 400);
    // TYPE commands the server has run since the last reset.
    const auto types = [] { return calls_of("type"); };
    const auto keys_of = [](const json::value& page) {
        std::vector<std::string> out;
        for (const json::value& key : page.at("keys").as_array()) out.push_back(text_of(key.at("key")));
        return out;
    };
    RedisPeers::plain().cli({"CONFIG", "RESETSTAT"});
    const json::value first = scan("read", db, "read:*", "0", 20);
    const json::value second = scan("read", db, "read:*", text_of(first.at("cursor")), 20);
    const std::string third_cursor = text_of(second.at("cursor"));
    ASSERT_NE(third_cursor, "0");
    // The third page's keys, as the server lists them for that cursor.
    const std::vector<std::string> third = server_scan(db, third_cursor, "read:*", 20);
    ASSERT_FALSE(third.empty());
    const long shown = static_cast<long>(keys_of(first).size() + keys_of(second).size());
    // The server answers the third page's TYPEs without a call for it (waited for, at most 30 s).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (types() < shown + static_cast<long>(third.size()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(types(), shown + static_cast<long>(third.size())) << "the third page was read ahead, once";

    // A key of the page read ahead is deleted and another made a hash through the command line.
    const std::string& gone = third.front();
    with_args("read", db, R"(["DEL",")" + gone + R"("])");
    const std::string& changed = third.back();
    if (changed != gone) {
        with_args("read", db, R"(["DEL",")" + changed + R"("])");
        with_args("read", db, R"(["HSET",")" + changed + R"(","f","v"])");
    }
    const json::value page = scan("read", db, "read:*", third_cursor, 20);
    for (const json::value& key : page.at("keys").as_array()) {
        EXPECT_NE(text_of(key.at("key")), gone);
        if (changed != gone && text_of(key.at("key")) == changed) {
            EXPECT_EQ(key.at("kind"), json::value("hash"));
        }
    }
    // The walk goes on to its end and lists every key once.
    std::multiset<std::string> seen;
    for (const json::value* p : {&first, &second, &page})
        for (const std::string& k : keys_of(*p)) seen.insert(k);
    std::string cursor = text_of(page.at("cursor"));
    for (int pages = 0; cursor != "0"; ++pages) {
        ASSERT_LT(pages, 1000);
        const json::value next = scan("read", db, "read:*", cursor, 20);
        for (const std::string& k : keys_of(next)) seen.insert(k);
        cursor = text_of(next.at("cursor"));
    }
    // (The key made again may be listed or not: it was not there the whole walk.)
    EXPECT_GE(seen.size(), 398U);
    EXPECT_EQ(seen.count(gone), 0U);
    for (const std::string& k : seen) EXPECT_EQ(seen.count(k), 1U) << k;
}

// An ACL user who may neither SCAN nor KEYS: the key page answers the server's refusal, also for a
// page whose SCAN would have been asked ahead, and the console's KEYS (after its confirmation) shows
// the refusal as the server's error line.
TEST_F(RedisCommands, AUserRefusedScanAndKeysGetsTheServersRefusal) {
    constexpr int db = 15;
    connect("all", plain_record("all", RedisPeers::plain().port()));
    fill("all", db, "k:", 50);
    const auto made = RedisPeers::plain().cli(
        {"ACL", "SETUSER", "noscan", "on", ">noscan-Pass", "~*", "+@all", "-scan", "-keys"});
    ASSERT_EQ(made.status, 0) << made.output;
    connect("noscan", plain_record("noscan", RedisPeers::plain().port(),
                                   R"(,"username":"noscan","password":"noscan-Pass")"));
    const auto args = [](const std::string& cursor) {
        return R"({"id":"noscan","db":)" + std::to_string(db) + R"(,"pattern":"k:*","cursor":")" + cursor +
               R"(","count":10})";
    };
    const std::string first = rejected("db_redis_scan", args("0"));
    EXPECT_EQ(first.rfind("NOPERM", 0), 0U) << first;
    EXPECT_NE(first.find("scan"), std::string::npos) << first;
    // The cursor another user's page ended at: nothing was asked ahead for this one.
    const json::value page = scan("all", db, "k:*", "0", 10);
    const std::string next = text_of(page.at("cursor"));
    ASSERT_NE(next, "0");
    EXPECT_EQ(rejected("db_redis_scan", args(next)), first);
    const json::value keys = command("noscan", "KEYS *", true, db);
    EXPECT_EQ(keys.at("reply").at("isError"), json::value(true));
    EXPECT_EQ(text_of(keys.at("reply").at("text")).rfind("(error) NOPERM", 0), 0U) << json::serialize(keys);
    // Reading a key the user may read still works.
    EXPECT_EQ(preview("noscan", db, "k:1").at("value"),
              json::parse(R"({"kind":"string","value":"1","binary":false})"));
}

// Each page of the key list, as the Redis browser walks it, holds what the server itself says for
// the same SCAN: the same cursor, the same keys in the same order, and for each key TYPE's name and
// whether PTTL gives it an expiry (and about which), over keys of every kind, some expiring, one
// that is not UTF-8, at the page's COUNT and at the largest one.
TEST_F(RedisCommands, KeyPagesHoldWhatTheServerSaysForTheSameScan) {
    connect("w", plain_record("w", RedisPeers::plain().port()));
    const int db = 9;
    with_args("w", db, R"(["FLUSHDB"])");
    const auto made = RedisPeers::plain().cli({"-n", std::to_string(db), "EVAL", R"lua(for i = 1, 2600 do
  local k = 'walk:' .. i
  local kind = i % 6
  if kind == 0 then redis.call('SET', k, i)
  elseif kind == 1 then redis.call('HSET', k, 'f', i)
  elseif kind == 2 then redis.call('RPUSH', k, i)
  elseif kind == 3 then redis.call('SADD', k, i)
  elseif kind == 4 then redis.call('ZADD', k, i, 'm')
  else redis.call('XADD', k, '*', 'f', i) end
  if i % 7 == 0 then redis.call('PEXPIRE', k, 3600000) end
end
redis.call('SET', 'walk:\255\254', 'bytes'))lua",
                                               "0"});
    ASSERT_EQ(made.status, 0) << made.output;
    // The server's own answer for one SCAN step: the cursor, then key, TYPE and PTTL per key, one
    // per line.
    const std::string reference = R"lua(local r = redis.call('SCAN', ARGV[1], 'MATCH', '*', 'COUNT', ARGV[2])
local out = {r[1]}
for _, k in ipairs(r[2]) do
  out[#out + 1] = k
  out[#out + 1] = redis.call('TYPE', k).ok
  out[#out + 1] = tostring(redis.call('PTTL', k))
end
return out)lua";
    const std::string not_utf8 = "walk:\xff\xfe";
    for (const int count : {500, 2000}) {
        std::set<std::string> kinds;
        std::set<std::string> keys;
        std::set<std::string> expiring;
        std::string cursor = "0";
        int pages = 0;
        do {
            const auto server = RedisPeers::plain().cli(
                {"-n", std::to_string(db), "EVAL", reference, "0", cursor, std::to_string(count)});
            ASSERT_EQ(server.status, 0) << server.output;
            std::vector<std::string> lines;
            std::size_t at = 0;
            for (std::size_t end; (end = server.output.find('\n', at)) != std::string::npos; at = end + 1)
                lines.push_back(server.output.substr(at, end - at));
            ASSERT_EQ(lines.size() % 3, 1U) << server.output;
            const json::value page = scan("w", db, "", cursor, count);
            EXPECT_EQ(text_of(page.at("cursor")), lines[0]);
            const json::array& entries = page.at("keys").as_array();
            ASSERT_EQ(entries.size(), (lines.size() - 1) / 3) << "from cursor " << cursor;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const json::value& entry = entries[i];
                const std::string& key = lines[1 + 3 * i];
                if (key == not_utf8) {
                    EXPECT_EQ(entry.at("key"), json::value("walk:\\xff\\xfe"));
                    EXPECT_EQ(entry.at("keyBytes"), json::value("77616c6b3afffe"));
                } else {
                    EXPECT_EQ(text_of(entry.at("key")), key);
                    EXPECT_TRUE(entry.at("keyBytes").is_null());
                }
                const std::string& kind = lines[2 + 3 * i];
                EXPECT_EQ(text_of(entry.at("kind")), kind) << key;
                kinds.insert(kind);
                const long long pttl = std::stoll(lines[3 + 3 * i]);
                if (pttl < 0) {
                    EXPECT_TRUE(entry.at("ttlMs").is_null()) << key;
                } else {
                    expiring.insert(key);
                    ASSERT_TRUE(entry.at("ttlMs").is_int64()) << key;
                    const std::int64_t ttl = entry.at("ttlMs").as_int64();
                    EXPECT_GT(ttl, 0) << key;
                    EXPECT_LE(ttl, 3600000) << key;
                }
            }
            for (std::size_t i = 0; i < entries.size(); ++i) keys.insert(lines[1 + 3 * i]);
            cursor = lines[0];
            ASSERT_LT(++pages, 1000);
        } while (cursor != "0");
        EXPECT_GE(pages, 2) << "COUNT " << count;
        EXPECT_EQ(keys.size(), 2601U) << "COUNT " << count;
        EXPECT_EQ(expiring.size(), 2600U / 7) << "COUNT " << count;
        EXPECT_EQ(kinds, (std::set<std::string>{"string", "hash", "list", "set", "zset", "stream"}));
    }
}

TEST_F(RedisCommands, TheCommandLineFollowsReadOnlyProductionAndSelectRules) {
    const std::uint16_t port = RedisPeers::plain().port();
    connect("c", plain_record("c", port));
    connect("ro", plain_record("ro", port, R"(,"readOnly":true)"));
    connect("prod", plain_record("prod", port, R"(,"production":true)"));
    const int db = 8;
    with_args("c", db, R"(["FLUSHDB"])");

    EXPECT_EQ(reply("c", "SET greeting \"hello world\"", false, db), "OK");
    EXPECT_EQ(reply("ro", "GET greeting", false, db), "\"hello world\"");
    EXPECT_EQ(command_refused("ro", "MULTI", true, db), "This connection is read-only");
    EXPECT_EQ(command_refused("ro", "SET a b", true, db), "This connection is read-only");
    EXPECT_EQ(command_refused("ro", "SELECT 1", true, db), "This connection is read-only");

    const json::value ask = command("prod", "SET a b", false, db);
    EXPECT_EQ(ask, json::parse(R"({"status":"confirm","reason":"This is a production connection"})"));
    EXPECT_EQ(reply("c", "EXISTS a", false, db), "(integer) 0");
    EXPECT_EQ(reply("prod", "SET a b", true, db), "OK");
    EXPECT_EQ(command("c", "KEYS *", false, db).at("reason"),
              json::value("KEYS blocks the server while it scans every key; the key list uses SCAN instead"));

    const std::string no_select =
        "Pick the database in the list instead of SELECT; each database has its own connection";
    EXPECT_EQ(command_refused("c", "select 2", false, db), no_select);
    EXPECT_EQ(command_refused("c", "SELECT 2", false, db), no_select);
    EXPECT_EQ(command("prod", "SELECT 2", false, db).at("status"), json::value("confirm"));
    EXPECT_EQ(command_refused("prod", "SELECT 2", true, db), no_select);

    EXPECT_EQ(command_refused("c", "   ", false, db), "Type a command");
    EXPECT_EQ(rejected("db_redis_command", R"({"id":"c","db":8,"line":null,"args":[],"confirmed":false})"),
              "Type a command");
    EXPECT_EQ(rejected("db_redis_command", R"({"id":"c","db":8,"line":null,"args":null,"confirmed":false})"),
              "Type a command");
    EXPECT_EQ(command_refused("c", "GET \"k", false, db), "Unclosed double quote");
    // "args" wins over "line".
    EXPECT_EQ(text_of(ok("db_redis_command",
                         R"({"id":"c","db":8,"line":"GET nothing","args":["ECHO","x"],"confirmed":false})")
                          .at("reply")
                          .at("text")),
              "\"x\"");

    const json::value unknown = command("c", "NOPE 1", false, db);
    EXPECT_EQ(text_of(unknown.at("reply").at("text")).rfind("(error) ERR unknown command", 0), 0U);
    EXPECT_EQ(unknown.at("reply").at("isError"), json::value(true));
    EXPECT_EQ(reply("c", "RPUSH ten 1 2 3 4 5 6 7 8 9 10", false, db), "(integer) 10");
    EXPECT_EQ(reply("c", "LRANGE ten 0 -1", false, db),
              " 1) \"1\"\n 2) \"2\"\n 3) \"3\"\n 4) \"4\"\n 5) \"5\"\n 6) \"6\"\n 7) \"7\"\n 8) \"8\"\n 9) "
              "\"9\"\n10) \"10\"");
    EXPECT_EQ(reply("c", "LRANGE none 0 -1", false, db), "(empty array)");
    EXPECT_EQ(reply("c", "GET none", false, db), "(nil)");
    EXPECT_EQ(reply("c", "EVAL \"return {'a', {'b', 'c'}, 42}\" 0", false, db),
              "1) \"a\"\n2) 1) \"b\"\n   2) \"c\"\n3) (integer) 42");
    // Each database has its own connection: the key set in 8 is not in 9.
    EXPECT_EQ(reply("c", "EXISTS greeting", false, 9), "(integer) 0");
}

TEST_F(RedisCommands, TlsChecksTheSavedHostAlsoThroughTheTunnel) {
    const std::uint16_t port = RedisPeers::tls().port();
    const json::value detected = connect("t", redis_record("t", port, R"(,"tls":"require")"));
    EXPECT_EQ(detected.at("server").at("version"), json::value("Redis 7.0.15"));
    EXPECT_EQ(reply("t", "PING"), "PONG");
    std::string wrong = redis_record("w", port, R"(,"tls":"prefer")");
    wrong.replace(wrong.find("\"127.0.0.1\""), 11, "\"localhost\"");
    const std::string refused = connect_refused("w", wrong);
    EXPECT_EQ(refused.rfind("The TLS handshake with localhost failed: ", 0), 0U) << refused;
    // The connect says which was used: TLS where the server speaks it, also under "prefer" (the
    // default), and plain where a plain server answers; "require" never goes plain.
    EXPECT_EQ(detected.at("server").at("encryption"), json::value("tls"));
    EXPECT_EQ(connect("tp", redis_record("tp", port, R"(,"tls":"prefer")")).at("server").at("encryption"),
              json::value("tls"));
    const json::value plain_detected = connect("pd", redis_record("pd", RedisPeers::plain().port()));
    EXPECT_EQ(plain_detected.at("server").at("encryption"), json::value("plain"));
    EXPECT_EQ(reply("pd", "PING"), "PONG");
    EXPECT_EQ(connect("po", plain_record("po", RedisPeers::plain().port())).at("server").at("encryption"),
              json::value("plain"));
    auto plain = testpeers::FakeResp::start({.replies = {}, .stall = false});
    const std::string no_fallback =
        connect_refused("pf", redis_record("pf", plain->port(), R"(,"tls":"require")"));
    EXPECT_EQ(no_fallback.rfind("The TLS handshake with 127.0.0.1 failed: ", 0), 0U) << no_fallback;

    if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    accept_host_keys();
    const sessions::SessionConfig s = ssh_session();
    const std::string via = R"(,"route":{"kind":"session","sessionId":")" + s.id + R"("})";
    save(redis_record("tt", port, R"(,"tls":"require")" + via));
    ok("db_connect", R"({"id":"tt"})");
    auto open = entry("tt");
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->tunnel);
    EXPECT_EQ(open->host, "127.0.0.1");
    EXPECT_EQ(open->port, open->tunnel->local_port());
    EXPECT_NE(open->port, port);
    open.reset();
    EXPECT_EQ(reply("tt", "ECHO tunnelled"), "\"tunnelled\"");
    // The socket goes to 127.0.0.1 either way; the saved name "localhost" is what is checked.
    std::string wrong_via = redis_record("tw", port, R"(,"tls":"require")" + via);
    wrong_via.replace(wrong_via.find("\"127.0.0.1\""), 11, "\"localhost\"");
    save(wrong_via);
    const std::string tunnel_refused = rejected("db_connect", R"({"id":"tw"})");
    EXPECT_EQ(tunnel_refused.rfind("The TLS handshake with localhost failed: ", 0), 0U) << tunnel_refused;
}

TEST_F(RedisCommands, ScriptedRepliesAStrangerServerSends) {
    const std::string info = "# Server\r\nvalkey_version:8.0.1\r\nredis_version:7.2.4\r\n";
    const std::string keyspace = "# Keyspace\r\ndb0:keys=2,expires=0,avg_ttl=0\r\n";
    auto peer = testpeers::FakeResp::start(
        {.replies = {
             {"INFO", "$" + std::to_string(info.size()) + "\r\n" + info + "\r\n"},
             {"INFO keyspace", "$" + std::to_string(keyspace.size()) + "\r\n" + keyspace + "\r\n"},
             {"TYPE doc", "+ReJSON-RL\r\n"},
             {"PTTL doc", ":-1\r\n"},
             {"TYPE gone", "+none\r\n"},
             {"PTTL gone", ":-2\r\n"},
             {"TYPE z", "+zset\r\n"},
             {"PTTL z", ":-1\r\n"},
             {"ZCARD z", ":2\r\n"},
             {"ZRANGE z 0 999 WITHSCORES", "*4\r\n$1\r\na\r\n$4\r\n-inf\r\n$1\r\nb\r\n$3\r\ninf\r\n"},
             {"SCAN", "*2\r\n$1\r\n0\r\n*1\r\n$4\r\ngone\r\n"},
             {"HELLO", "%1\r\n+proto\r\n:3\r\n"},
         }});
    const json::value detected = connect("f", plain_record("f", peer->port()));
    EXPECT_EQ(detected.at("server").at("version"), json::value("Valkey 8.0.1"));
    EXPECT_EQ(
        preview("f", 0, "doc"),
        json::parse(
            R"({"key":"doc","ttlMs":null,"length":0,"truncated":false,"value":{"kind":"other","typeName":"ReJSON-RL"},"keyBytes":null})"));
    EXPECT_EQ(preview("f", 0, "z").at("value").at("members"), json::parse(R"([["a",null],["b",null]])"));
    EXPECT_EQ(
        scan("f", 0, "", "0", 3),
        json::parse(R"({"cursor":"0","keys":[{"key":"gone","kind":"none","ttlMs":null,"keyBytes":null}]})"));
    const auto received = peer->received();
    EXPECT_NE(std::find(received.begin(), received.end(), "SCAN 0 MATCH * COUNT 10"), received.end());
    EXPECT_EQ(reply("f", "HELLO 3"), "1) proto => (integer) 3");
}

TEST_F(RedisCommands, AServerThatNeverAnswersTimesOut) {
    auto peer = testpeers::FakeResp::start({.replies = {}, .stall = true});
    EXPECT_EQ(connect_refused("n", plain_record("n", peer->port())),
              "Timed out connecting to Redis at 127.0.0.1:" + std::to_string(peer->port()));
}

}  // namespace
}  // namespace db_redis_test

namespace db_redis_test {
namespace {

// A server that closes connections idle for a second (`timeout 1`): the next request after such a
// close is answered on a fresh connection, never failed once, and nothing is sent twice.
TEST_F(RedisTest, AConnectionTheServerClosedWhileIdleIsReplacedBeforeTheNextRequest) {
    auto server = testpeers::RedisServer::start({});
    ASSERT_EQ(server->cli({"CONFIG", "SET", "timeout", "1"}).status, 0);
    connect("idle", plain_record("idle", server->port()));
    EXPECT_NE(json::serialize(command("idle", "INCR counted")).find('1'), std::string::npos);
    const auto ours = [&] {
        const std::string clients = server->cli({"CLIENT", "LIST"}).output;
        return clients.find("cmd=incr") != std::string::npos;
    };
    ASSERT_TRUE(eventually([&] { return !ours(); })) << "the server kept our idle connection";
    for (const char* line : {"PING", "INCR counted"}) {
        SCOPED_TRACE(line);
        const json::value answer = ok("db_redis_command", command_args("idle", line, false, 0));
        EXPECT_EQ(json::serialize(answer).find("lost"), std::string::npos) << json::serialize(answer);
    }
    EXPECT_EQ(server->cli({"GET", "counted"}).output, "2\n") << "a request was sent twice or not at all";
    ok("db_disconnect", R"({"id":"idle"})");
}

}  // namespace
}  // namespace db_redis_test

namespace db_redis_test {
namespace {

// Connections that cannot work say which way at once: a plain server under "require TLS", and a
// server that demands a client certificate, which Quorv does not send.
TEST_F(RedisTest, RequiredTlsAgainstAPlainServerAndADemandedCertificateSayWhich) {
    const std::uint16_t plain = RedisPeers::plain().port();
    EXPECT_EQ(connect_refused("rq", redis_record("rq", plain, R"(,"tls":"require")")),
              "The Redis server at 127.0.0.1:" + std::to_string(plain) +
                  " does not use TLS, and this connection requires it: set the connection's TLS to off, or "
                  "turn TLS on at the server.");
    auto demanding =
        testpeers::RedisServer::start({.tls = true,
                                       .client_certificates = true,
                                       .certificates_from = RedisPeers::tls().ca_file().parent_path()});
    const std::string port = std::to_string(demanding->port());
    for (const char* mode : {"require", "prefer"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(connect_refused(
                      "cc", redis_record("cc", demanding->port(), std::string(R"(,"tls":")") + mode + "\"")),
                  "The Redis server at 127.0.0.1:" + port +
                      " asks for a client certificate (tls-auth-clients), which Quorv does not send: set "
                      "tls-auth-clients to no or optional at the server.");
    }
}

}  // namespace
}  // namespace db_redis_test

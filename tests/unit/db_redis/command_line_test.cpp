// The command line: a typed line split into arguments, and the risk class of a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/redis/command_line.hpp"
#include "records/records.hpp"

namespace command_line_test {

using namespace quorv;
using namespace quorv::db::redis;

// Two tables drive the checks: one feeds typed text to the parser, the other feeds ready-made
// argument lists to the rating, so a fault in splitting cannot hide one in rating. Parsing either
// yields the exact arguments or an exact error sentence. A rating is compared as its JSON text,
// which pins the reason along with the kind. The cases share no state and need no server, so rows
// can be added in any order.
struct ParseCase {
    std::string line;
    std::vector<std::string> args;  // when it parses
    std::string error;              // when it does not
};

TEST(RedisCommandLine, SplitsTypedLines) {
    // Raw literals hand the parser a backslash and a letter, not a control character: `\n` becomes
    // a newline inside double quotes but stays two characters inside single ones. `\xe9` gives a
    // code point written as UTF-8, so it arrives as the two bytes C3 A9. A bad `\x` is reported
    // with up to two characters after it, even when the first is a quote, hence `\x"a`.
    const std::vector<ParseCase> cases = {
        {R"(SET k "hello world")", {"SET", "k", "hello world"}, ""},
        {R"(SET k 'a\nb')", {"SET", "k", "a\\nb"}, ""},
        {R"(SET k "a\nb")", {"SET", "k", "a\nb"}, ""},
        {"SET k \"\\r\\t\\\"\\\\\"", {"SET", "k", "\r\t\"\\"}, ""},
        {R"(ab"c d"e)", {"abc de"}, ""},
        {R"(GET "" '')", {"GET", "", ""}, ""},
        {R"(ECHO "\x41\xe9\x+9")", {"ECHO", "A\xC3\xA9\t"}, ""},
        {"  GET\t k \xC2\xA0 x  ", {"GET", "k", "x"}, ""},
        {"", {}, ""},
        {"   \t ", {}, ""},
        {R"(GET "k)", {}, "Unclosed double quote"},
        {R"(GET "k\)", {}, "Unclosed double quote"},
        {R"(GET 'k)", {}, "Unclosed single quote"},
        {R"(GET "\xZZ")", {}, "Bad escape \\xZZ"},
        {R"(GET "\x"a)", {}, "Bad escape \\x\"a"},
        {R"(GET "a\x")", {}, "Bad escape \\x\""},
        {R"(GET "\x)", {}, "Bad escape \\x"},
    };
    for (const ParseCase& c : cases) {
        auto parsed = parse_redis_command_line(c.line);
        // An empty error marks a row that must parse, even when its argument list is empty too, as
        // for a blank line.
        if (c.error.empty()) {
            ASSERT_TRUE(parsed.ok()) << c.line << ": " << parsed.message();
            EXPECT_EQ(*parsed, c.args) << c.line;
        } else {
            ASSERT_FALSE(parsed.ok()) << c.line;
            EXPECT_EQ(parsed.message(), c.error) << c.line;
        }
    }
}

// The count leaves out the command name: `with_keys("DEL", 10)` returns 11 arguments, with keys k0
// to k9.
std::vector<std::string> with_keys(std::string name, int n) {
    std::vector<std::string> args{std::move(name)};
    for (int i = 0; i < n; ++i) args.push_back("k" + std::to_string(i));
    return args;
}

TEST(RedisCommandLine, RatesCommands) {
    struct Case {
        std::vector<std::string> args;
        std::string json;
    };
    // DEL with 10 keys is still a plain write and 11 is a danger, so both sides of the limit are
    // held. Names match in either case, yet the reason shows them in capitals.
    const std::vector<Case> cases = {
        {{}, R"({"kind":"read"})"},
        {with_keys("DEL", 10), R"({"kind":"write"})"},
        {with_keys("DEL", 11), R"({"kind":"danger","reason":"DEL deletes 11 keys at once"})"},
        {with_keys("unlink", 12), R"({"kind":"danger","reason":"UNLINK deletes 12 keys at once"})"},
        {{"config", "get", "maxmemory"}, R"({"kind":"read"})"},
        {{"CONFIG", "SET", "maxmemory", "1gb"},
         R"({"kind":"danger","reason":"CONFIG changes the running server"})"},
        {{"CONFIG"}, R"({"kind":"read"})"},
        {{"FLUSHALL"}, R"({"kind":"danger","reason":"FLUSHALL deletes every key"})"},
        {{"flushdb"}, R"({"kind":"danger","reason":"FLUSHDB deletes every key"})"},
        {{"CLIENT", "LIST"}, R"({"kind":"read"})"},
        {{"CLIENT", "kill", "ID", "5"}, R"({"kind":"write"})"},
        {{"SCRIPT", "LOAD", "return 1"}, R"({"kind":"write"})"},
        {{"SCRIPT", "flush"}, R"({"kind":"danger","reason":"SCRIPT FLUSH removes every cached script"})"},
        {{"KEYS", "*"},
         R"({"kind":"danger","reason":"KEYS blocks the server while it scans every key; the key list uses SCAN instead"})"},
        {{"DEBUG", "SLEEP", "0"}, R"({"kind":"danger","reason":"DEBUG can crash or stall the server"})"},
        {{"SHUTDOWN"}, R"({"kind":"danger","reason":"SHUTDOWN stops the server"})"},
        {{"SET", "k", "v"}, R"({"kind":"write"})"},
        {{"HSET", "h", "f", "v"}, R"({"kind":"write"})"},
        {{"EXPIRE", "k", "5"}, R"({"kind":"write"})"},
        {{"EVAL", "return 1", "0"}, R"({"kind":"write"})"},
        {{"SELECT", "1"}, R"({"kind":"write"})"},
        {{"GET", "k"}, R"({"kind":"read"})"},
        {{"hgetall", "h"}, R"({"kind":"read"})"},
        {{"JSON.GET", "doc"}, R"({"kind":"read"})"},
        {{"SLOWLOG", "RESET"}, R"({"kind":"read"})"},
        {{"MEMORY", "PURGE"}, R"({"kind":"read"})"},
        {{"MULTI"}, R"({"kind":"session"})"},
        {{"exec"}, R"({"kind":"session"})"},
        {{"WATCH", "k"}, R"({"kind":"session"})"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(records::to_json(classify_redis_command(c.args)), c.json) << shown;
    }
}

}  // namespace command_line_test

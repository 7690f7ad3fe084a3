// Replies rendered as console text, and the console's decision on a typed command.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "db/redis/browse.hpp"
#include "db/redis/command_line.hpp"

namespace reply_format_test {

using namespace quorv::db::redis;

// Checks the console from both ends: whether a typed command is sent, held for confirmation or
// refused, and how the reply is then written out. Replies are built by hand and rendered to exact
// text, line breaks and indents included. Errors have two renderings, one inside a larger reply
// and one when the error is the whole answer, and each has its own test. The decision depends only
// on the arguments and three flags, so its table needs no connection.
Reply bulk(std::string s) {
    return Reply::make_bulk(std::move(s));
}
// The text is left empty, so the rendering has to come from the double itself: 3 must print as
// "3", without a decimal part.
Reply number(double d) {
    Reply r;
    r.kind = Reply::Kind::number;
    r.number = d;
    return r;
}
// For a map, `items` holds keys and values in turn, so two entries take four items.
Reply of_kind(Reply::Kind kind, std::vector<Reply> items = {}) {
    Reply r;
    r.kind = kind;
    r.items = std::move(items);
    return r;
}

TEST(RedisReplyText, RendersEveryKind) {
    // Ten items make the largest index two digits wide, which forces the padding: " 1)" has to
    // line up with "10)".
    std::vector<Reply> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back(bulk("v" + std::to_string(i)));
    Reply verbatim;
    verbatim.kind = Reply::Kind::verbatim;
    // The format tag must not show in the output; just the text is expected.
    verbatim.format = "txt";
    verbatim.text = "some text";
    Reply yes;
    yes.kind = Reply::Kind::boolean;
    yes.boolean = true;
    struct Case {
        Reply reply;
        std::string text;
    };
    // Later lines of a nested array are indented by the width of its index, three spaces after "2)
    // ", while in the map row they get four. An empty map renders as nothing, but an empty array
    // or set says so. One byte outside UTF-8 turns the whole string into hex. An error inside an
    // array is split at its first space into code and message.
    const std::vector<Case> cases = {
        {Reply::make_nil(), "(nil)"},
        {Reply::make_integer(42), "(integer) 42"},
        {Reply::make_integer(-7), "(integer) -7"},
        {bulk("hello"), "\"hello\""},
        {bulk("a\"b\nc\\d\r\t"), R"("a\"b\nc\\d\r\t")"},
        {bulk(std::string("x\0y", 3)), R"("x\0y")"},
        {bulk("\x01\x7f"), R"("\u{1}\u{7f}")"},
        {bulk("caf\xC3\xA9"), "\"caf\xC3\xA9\""},
        {bulk("\xFF"), "0xff"},
        {bulk(std::string("\x00\xFF", 2)), "0x00ff"},
        {Reply::make_simple("OK"), "OK"},
        {Reply::make_simple("PONG"), "PONG"},
        {Reply::make_array({}), "(empty array)"},
        {of_kind(Reply::Kind::set), "(empty array)"},
        {Reply::make_array({bulk("a"), Reply::make_array({bulk("b"), bulk("c")}), Reply::make_integer(42)}),
         "1) \"a\"\n2) 1) \"b\"\n   2) \"c\"\n3) (integer) 42"},
        {Reply::make_array(ten),
         " 1) \"v1\"\n 2) \"v2\"\n 3) \"v3\"\n 4) \"v4\"\n 5) \"v5\"\n 6) \"v6\"\n 7) \"v7\"\n 8) \"v8\"\n"
         " 9) \"v9\"\n10) \"v10\""},
        {of_kind(Reply::Kind::map,
                 {bulk("k1"), Reply::make_integer(1), bulk("k2"), Reply::make_array({bulk("x"), bulk("y")})}),
         "1) \"k1\" => (integer) 1\n2) \"k2\" => 1) \"x\"\n    2) \"y\""},
        {of_kind(Reply::Kind::map), ""},
        {number(1.5), "(double) 1.5"},
        {number(3), "(double) 3"},
        {number(0.001), "(double) 0.001"},
        {number(HUGE_VAL), "(double) inf"},
        {number(-HUGE_VAL), "(double) -inf"},
        {number(std::nan("")), "(double) NaN"},
        {yes, "(true)"},
        {verbatim, "some text"},
        {Reply::make_array({Reply::make_error("ERR nope")}),
         R"(1) (error) ServerError { code: "ERR", message: "nope" })"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_redis_reply(c.reply), c.text);
}

TEST(RedisReplyText, ServerErrorsAreShownWithTheirText) {
    // An error that is the whole reply keeps the server's line unsplit, unlike the nested form in
    // the table above.
    EXPECT_EQ(reply_text(Reply::make_error("ERR unknown command 'NOPE'")).text,
              "(error) ERR unknown command 'NOPE'");
    EXPECT_TRUE(reply_text(Reply::make_error("ERR x")).isError);
    // A missing login swaps the server's wording for the console's own sentence but keeps the
    // "(error) " prefix.
    EXPECT_EQ(reply_text(Reply::make_error("NOAUTH Authentication required.")).text,
              std::string("(error) ") + std::string(kWantsPassword));
    EXPECT_FALSE(reply_text(Reply::make_simple("OK")).isError);
}

TEST(RedisConsole, DecidesWhatATypedCommandDoes) {
    struct Case {
        std::vector<std::string> args;
        bool read_only, production, confirmed;
        std::string outcome;  // "send", "confirm: <reason>" or "refuse: <sentence>"
    };
    const std::string ro = "refuse: This connection is read-only";
    // The rows fix the order of the checks. An empty command is refused before any flag counts.
    // Read-only comes next, and `confirmed` does not lift it, so SELECT there gets the read-only
    // sentence. Confirmation follows: writes need it in production, KEYS needs it anywhere, and
    // MULTI goes through without it. The refusal of SELECT comes last, so in production it shows
    // once the user has confirmed.
    const std::vector<Case> cases = {
        {{"GET", "k"}, true, false, false, "send"},
        {{"MULTI"}, true, false, true, ro},
        {{"SET", "k", "v"}, true, false, true, ro},
        {{"SET", "k", "v"}, false, true, false, "confirm: This is a production connection"},
        {{"SET", "k", "v"}, false, true, true, "send"},
        {{"SET", "k", "v"}, false, false, false, "send"},
        {{"KEYS", "*"},
         false,
         false,
         false,
         "confirm: KEYS blocks the server while it scans every key; the key list uses SCAN instead"},
        {{"KEYS", "*"}, false, false, true, "send"},
        {{"MULTI"}, false, true, false, "send"},
        {{}, false, false, false, "refuse: Type a command"},
        {{}, true, true, false, "refuse: Type a command"},
        {{"select", "1"},
         false,
         false,
         false,
         "refuse: Pick the database in the list instead of SELECT; each database has its own connection"},
        {{"SELECT", "1"}, false, true, false, "confirm: This is a production connection"},
        {{"SELECT", "1"},
         false,
         true,
         true,
         "refuse: Pick the database in the list instead of SELECT; each database has its own connection"},
        {{"SELECT", "1"}, true, false, true, ro},
    };
    for (const Case& c : cases) {
        const CommandDecision d = decide_command(c.args, c.read_only, c.production, c.confirmed);
        // "send" is what remains when the decision is neither of the two types tested below, so a
        // new kind of decision would pass as "send" here until it gets its own branch.
        std::string outcome = "send";
        if (const auto* r = std::get_if<Refuse>(&d)) outcome = "refuse: " + r->sentence;
        if (const auto* k = std::get_if<Confirm>(&d)) outcome = "confirm: " + k->reason;
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(outcome, c.outcome) << shown << c.read_only << c.production << c.confirmed;
    }
}

}  // namespace reply_format_test

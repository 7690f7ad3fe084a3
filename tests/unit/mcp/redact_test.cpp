// Redaction: each of the fourteen rows masks exactly its secret, counted once, and leaves the
// text around it; earlier rows' replacements are not masked again.
#include <gtest/gtest.h>

#include <string>

#include "mcp/redact.hpp"

namespace quorv::mcp {
namespace {

const std::string R(kRedactionText);

struct Row {
    const char* name;
    std::string input;
    std::string expected;
    std::size_t count;
};

TEST(Redaction, EachRowMasksItsSecretOnce) {
    const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nabc\n-----END RSA PRIVATE KEY-----";
    const std::string openssh =
        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----";
    const std::string jwt = "eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK";
    const Row rows[] = {
        {"1 pem block", "before\n" + pem + "\nafter", "before\n" + R + "\nafter", 1},
        {"2 openssh block", "x " + openssh + " y", "x " + R + " y", 1},
        {"3 web token", "token " + jwt + " end", "token " + R + " end", 1},
        {"4 sk- key", "key sk-abcdefghijklmnop1234 end", "key " + R + " end", 1},
        {"5 ghp_ token", "ghp_abcdefghijklmnopqrst12", R, 1},
        {"6 github_pat_", "github_pat_abcdefghij_klmnopqrst12", R, 1},
        {"7 slack token", "xoxb-1234567890-abc", R, 1},
        {"8 AKIA key", "aws AKIAIOSFODNN7EXAMPLE!", "aws " + R + "!", 1},
        {"9 AIza key", "AIzaSyA1234567890abcdefghijklmnopqrstuv", R, 1},
        {"10 NAME=value", "  DB_PASSWORD = hunter2 rest", "  DB_PASSWORD = " + R + " rest", 1},
        {"11 --password", "cmd --password=hunter2 --token abc", "cmd --password=" + R + " --token " + R, 2},
        {"12 mysql -p", "mysql -u root -phunter2 db", "mysql -u root -p" + R + " db", 1},
        {"13 URL password", "git clone https://bob:s3cret@example.com/r",
         "git clone https://bob:" + R + "@example.com/r", 1},
        {"14 Authorization", "Authorization: Bearer abc.def", "Authorization: Bearer " + R, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RedactionResult out = redact_secrets(row.input);
        EXPECT_EQ(out.text, row.expected);
        EXPECT_EQ(out.count, row.count);
    }
}

TEST(Redaction, EdgesOfTheRows) {
    const Row rows[] = {
        {"no secret", "ls -la\ntotal 0", "ls -la\ntotal 0", 0},
        {"lower-case name", "db_password=x", "db_password=" + R, 1},
        {"export prefix", "export DB_PASSWORD=x", "export DB_PASSWORD=" + R, 1},
        {"bash's bracketed-paste end before the output", "\x1b[?2004l\rdb_password=hunter2\r\nnext",
         "db_password=" + R + "\nnext", 1},
        {"a coloured line", "\x1b[1mPASSWORD=hunter2\x1b[0m", "PASSWORD=" + R, 1},
        {"a title sequence before the line", "\x1b]0;user@host\aAPI_TOKEN=abc", "API_TOKEN=" + R, 1},
        {"YAML key", "db_password: s3cret phrase\nuser: bob", "db_password: " + R + "\nuser: bob", 1},
        {"YAML list item, quoted key and value", "  - 'api_key': \"abc def\"", "  - 'api_key': \"" + R + "\"",
         1},
        {"JSON member", R"({"user": "bob", "accessToken": "abc\"d"})",
         R"({"user": "bob", "accessToken": ")" + R + "\"}", 1},
        {"pretty JSON counts once", R"(  "client_secret": "abc",)", R"(  "client_secret": ")" + R + "\",", 1},
        {"a name without a value", "password:\nnext", "password:\nnext", 0},
        {"a password prompt", "[sudo] password for bob: ", "[sudo] password for bob: ", 0},
        {"a name without a secret word", "DB_USER=bob", "DB_USER=bob", 0},
        {"--password at the end", "cmd --password", "cmd --password", 0},
        {"URL without a password", "https://bob@example.com/", "https://bob@example.com/", 0},
        {"header name in any case", "AUTHORIZATION: basic Zm9v", "AUTHORIZATION: basic " + R, 1},
        {"key value of a NAME= line counts once", "MY_API_KEY=sk-abcdefghijklmnop1234", "MY_API_KEY=" + R, 1},
        {"token after Bearer counts once", "Authorization: Bearer eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK",
         "Authorization: Bearer " + R, 1},
        {"two on one line", "--token a --secret b", "--token " + R + " --secret " + R, 2},
        {"no-break space before the value", "--password\u00a0hunter2", "--password\u00a0hunter2", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RedactionResult out = redact_secrets(row.input);
        EXPECT_EQ(out.text, row.expected);
        EXPECT_EQ(out.count, row.count);
    }
}

TEST(Redaction, TheCommandCheckSeesTheSameTable) {
    EXPECT_TRUE(holds_secret("curl --password x https://a"));
    EXPECT_TRUE(holds_secret("echo eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK"));
    EXPECT_TRUE(holds_secret("aws configure set key AKIAIOSFODNN7EXAMPLE"));
    EXPECT_FALSE(holds_secret("ls -la /etc"));
}

}  // namespace
}  // namespace quorv::mcp

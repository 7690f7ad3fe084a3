// Redaction: each row masks exactly its secret, counted once, and leaves the text around it;
// earlier rows' replacements are not masked again.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "mcp/plain_text.hpp"
#include "mcp/redact.hpp"
#include "mcp/state.hpp"

namespace quorv::mcp {
namespace {

const std::string R(kRedactionText);

struct Row {
    const char* name;
    std::string input;
    std::string expected;
    std::size_t count;
};

// Each row's input comes back as its expected text, with its count of secrets masked.
void expect_redacted(std::span<const Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RedactionResult out = redact_secrets(row.input);
        EXPECT_EQ(out.text, row.expected);
        EXPECT_EQ(out.count, row.count);
    }
}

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
    expect_redacted(rows);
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
    expect_redacted(rows);
}

// The forms shells, tools and credential files print, each masked whole wherever it stands on a
// line (after a prompt, inside a command), counted once.
TEST(Redaction, CommonFormsAnywhereOnALine) {
    const std::string pem_body = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nBKcwggSjAgEAAoIBAQC7\n";
    const Row rows[] = {
        {"export typed after a prompt", "user@web:~$ export NAME_PASSWORD=hunter2",
         "user@web:~$ export NAME_PASSWORD=" + R, 1},
        {"a name ending in _PASS", "DB_PASS=hunter2 ./run", "DB_PASS=" + R + " ./run", 1},
        {"MYSQL_PWD", "env MYSQL_PWD=hunter2 mysql", "env MYSQL_PWD=" + R + " mysql", 1},
        {"a passphrase", "GPG_PASSPHRASE=correct-horse", "GPG_PASSPHRASE=" + R, 1},
        {"declare -x, as export -p prints it", "declare -x GITHUB_TOKEN=\"abc\\\"def\"",
         "declare -x GITHUB_TOKEN=\"" + R + "\"", 1},
        {"a double-quoted value with spaces", "DB_PASSWORD=\"two words here\" next",
         "DB_PASSWORD=\"" + R + "\" next", 1},
        {"a single-quoted value with spaces", "% export API_KEY='two words'", "% export API_KEY='" + R + "'",
         1},
        {"a quoted assignment, as dash lists $_", "export _='DB_PASS=two words'",
         "export _='DB_PASS=" + R + "'", 1},
        {"a double-quoted assignment in a compose file", "  - \"DB_PASSWORD=two words\"",
         "  - \"DB_PASSWORD=" + R + "\"", 1},
        {"fish set -gx", "me@web ~> set -gx OPENAI_API_KEY s3cret-value",
         "me@web ~> set -gx OPENAI_API_KEY " + R, 1},
        {"fish set with a quoted list", "set -Ux DB_PASSWORD 'two words' more; echo ok",
         "set -Ux DB_PASSWORD " + R + "; echo ok", 1},
        {"fish's listing of a variable", "SERVICE_TOKEN abc123\nHOME /root",
         "SERVICE_TOKEN " + R + "\nHOME /root", 1},
        {"fish set --show", "$API_TOKEN[1]: |abc123|", "$API_TOKEN[1]: |" + R + "|", 1},
        {"a .pgpass line", "db.internal:5432:app:deploy:pa:ss word",
         "db.internal:5432:app:deploy:" + R + " word", 1},
        {"a .pgpass line with wildcards", "*:*:*:postgres:hunter2", "*:*:*:postgres:" + R, 1},
        {".netrc on one line", "machine api.example.com login bob password hunter2",
         "machine api.example.com login bob password " + R, 1},
        {".netrc over lines", "machine h\n  login bob\n  password hunter2\n",
         "machine h\n  login bob\n  password " + R + "\n", 1},
        {"docker auth", R"({"auths": {"reg.example": {"auth": "Ym9iOmh1bnRlcjI="}}})",
         R"({"auths": {"reg.example": {"auth": ")" + R + "\"}}}", 1},
        {"kube client-key-data", "    client-key-data: LS0tLS1CRUdJTiBSU0E=", "    client-key-data: " + R, 1},
        {"kube token", "    token: kube-s3cret", "    token: " + R, 1},
        {"Vault token", "export VAULT_ADDR=x; echo hvs.CAESIJ1ab2cd3ef4gh5ij6kl7mn",
         "export VAULT_ADDR=x; echo " + R, 1},
        {".npmrc _authToken", "//registry.npmjs.org/:_authToken=abc123",
         "//registry.npmjs.org/:_authToken=" + R, 1},
        {".npmrc _auth", "_auth=Ym9iOmh1bnRlcjI=", "_auth=" + R, 1},
        {"a PGP private key block",
         "-----BEGIN PGP PRIVATE KEY BLOCK-----\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----\n$ ", R + "\n$ ",
         1},
        {"a key block still being printed", "$ cat k\n-----BEGIN PRIVATE KEY-----\n" + pem_body,
         "$ cat k\n" + R + "\n", 1},
        {"a key block whose start was not read", pem_body + "-----END PRIVATE KEY-----\n$ ", R + "\n$ ", 1},
        {"Authorization as a JSON member", R"({"Authorization": "Bearer abc123"})",
         R"({"Authorization": "Bearer )" + R + "\"}", 1},
        {"Authorization without a scheme word", "curl -H 'Authorization: abc123' x",
         "curl -H 'Authorization: " + R + "' x", 1},
        {"Proxy-Authorization", "Proxy-Authorization: Basic Zm9vOmJhcg==", "Proxy-Authorization: Basic " + R,
         1},
        {"URL user info with an empty user", "redis://:hunter2@cache:6379/0",
         "redis://:" + R + "@cache:6379/0", 1},
        {"URL user info with an @ in the password", "https://bob:p@ss@example.com/x",
         "https://bob:" + R + "@example.com/x", 1},
        {"--password with a quoted value", "app --password \"two words\"", "app --password \"" + R + "\"", 1},
        // What stays.
        {"the working folder", "PWD=/home/bob\nOLDPWD=/tmp", "PWD=/home/bob\nOLDPWD=/tmp", 0},
        {"a MAC address and a time", "link/ether 00:11:22:33:44:55 at 12:34:56",
         "link/ether 00:11:22:33:44:55 at 12:34:56", 0},
        {"a port and a path with an @", "https://example.com:8443/@scope/pkg",
         "https://example.com:8443/@scope/pkg", 0},
        {"a PAM line", "password   required   pam_unix.so", "password   required   pam_unix.so", 0},
        {"a certificate block", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", 0},
        {"an empty quoted value", "DB_PASSWORD=\"\"", "DB_PASSWORD=\"\"", 0},
    };
    expect_redacted(rows);
}

// The second guard behind the read allowlist: credential forms of files no list names, the body of
// a key whose framing lines were cut away, and other programs' passwords as ps shows them.
TEST(Redaction, KeysTokensAndPasswordOptions) {
    const std::string b64 = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW";
    const std::string b64b = "QyNTUxOQAAACBQ0t8Y2h0dXJuZWQgdGhpcyBrZXkgaW50byBhIHRlc3QgZml4dHVyZQAAA";
    const Row rows[] = {
        {"a key body without its framing lines", "$ grep -v KEY k\n" + b64 + "\n" + b64b + "\nAAAA==\n$ ",
         "$ grep -v KEY k\n" + R + "\n$ ", 1},
        {"a PuTTY key's private lines",
         "Public-Lines: 1\nAAAAC3Nz\nPrivate-Lines: 2\nAAAAIB8x\nQm9vbQ==\nPrivate-MAC: 4a2f\n",
         "Public-Lines: 1\nAAAAC3Nz\nPrivate-Lines: 2\n" + R + "\nPrivate-MAC: 4a2f\n", 1},
        {"an age key", "# public key: age1qyqszqgp\nAGE-SECRET-KEY-1QYQSZQGPQYQSZQGPQYQSZQGPQYQSZQGP",
         "# public key: age1qyqszqgp\n" + R, 1},
        {"GitLab", "deploy glpat-AbCdEfGhIjKlMnOpQrSt12 ok", "deploy " + R + " ok", 1},
        {"GitHub OAuth", "gho_AbCdEfGhIjKlMnOpQrSt123456", R, 1},
        {"GitHub user-to-server", "ghu_AbCdEfGhIjKlMnOpQrSt123456", R, 1},
        {"GitHub server-to-server", "ghs_AbCdEfGhIjKlMnOpQrSt123456", R, 1},
        {"Slack app token", "xapp-1-A0123456789-abcdef", R, 1},
        {"Stripe live key", "stripe sk_live_AbCdEfGhIjKlMnOp12", "stripe " + R, 1},
        {"Stripe restricted key", "rk_live_AbCdEfGhIjKlMnOp12", R, 1},
        {"Google OAuth token", "ya29.a0AfH6SMBxyzAbCdEfGhIjKlMn", R, 1},
        {"SendGrid key", "SG.AbCdEfGhIjKlMnOpQrStUv.AbCdEfGhIjKlMnOpQrStUvWxYz012345", R, 1},
        {"DigitalOcean token", "dop_v1_0123456789abcdef0123456789abcdef", R, 1},
        {"WireGuard private key", "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n",
         "[Interface]\nPrivateKey = " + R + "\n", 1},
        {"WireGuard preshared key", "PresharedKey=AbCdEf0123+/=", "PresharedKey=" + R, 1},
        {"a Wi-Fi key", "[wifi-security]\nkey-mgmt=wpa-psk\npsk=correct-horse\n",
         "[wifi-security]\nkey-mgmt=wpa-psk\npsk=" + R + "\n", 1},
        {"wpa_supplicant's quoted key", "  psk=\"two words\"", "  psk=\"" + R + "\"", 1},
        {"Maven's settings.xml", "<server><id>r</id><password>hunter2</password></server>",
         "<server><id>r</id><password>" + R + "</password></server>", 1},
        {"an XML element with attributes", "<Pass encoding=\"base64\">aHVudGVy</Pass>",
         "<Pass encoding=\"base64\">aHVudGVy</Pass>", 0},
        {"an XML secret with attributes", "<clientSecret type=\"x\">abc</clientSecret>",
         "<clientSecret type=\"x\">" + R + "</clientSecret>", 1},
        {"fish's universal variables",
         "# VERSION: 3.0\nSETUVAR --export GITLAB_TOKEN:abc\\x20def\nSETUVAR fish_color:blue\n",
         "# VERSION: 3.0\nSETUVAR --export GITLAB_TOKEN:" + R + "\nSETUVAR fish_color:blue\n", 1},
        {"Redis AUTH at the prompt", "127.0.0.1:6379> AUTH hunter2\nOK", "127.0.0.1:6379> AUTH " + R + "\nOK",
         1},
        {"Redis AUTH with a user, in the history", "AUTH app hunter2\nGET k", "AUTH app " + R + "\nGET k", 1},
        {"redis-cli -a in ps", "u  42  0.0 redis-cli -h db -a hunter2 ping",
         "u  42  0.0 redis-cli -h db -a " + R + " ping", 1},
        {"sshpass -p", "sshpass -p hunter2 ssh db", "sshpass -p " + R + " ssh db", 1},
        {"curl -u user:password", "curl -s -u app:hunter2 https://x", "curl -s -u app:" + R + " https://x",
         1},
        {"smbclient -U user%password", "smbclient //h/s -U bob%hunter2", "smbclient //h/s -U bob%" + R, 1},
        {"mysqldump -p", "mysqldump -u root -phunter2 db", "mysqldump -u root -p" + R + " db", 1},
        {"--db-password", "app --db-password MARKER --port 5", "app --db-password " + R + " --port 5", 1},
        {"--client-secret=", "--client-secret=abc", "--client-secret=" + R, 1},
        {"--api-token", "--api-token abc", "--api-token " + R, 1},
        {"NUL between the words of a command line", std::string("app\0--db-password\0MARKER\0", 25),
         "app --db-password " + R + " ", 1},
        {"msmtp's password line", "account default\nuser me\npassword hunter2\n",
         "account default\nuser me\npassword " + R + "\n", 1},
        {"NAME = value keeps its =", "DB_PASSWORD = hunter2\nnext", "DB_PASSWORD = " + R + "\nnext", 1},
        {"NAME = value in an INI file", "[db]\npassword = hunter2\n", "[db]\npassword = " + R + "\n", 1},
        // What stays.
        {"a flag that takes no password", "psql --no-password -d app", "psql --no-password -d app", 0},
        {"ansible's question flag", "ansible-playbook --ask-password x.yml",
         "ansible-playbook --ask-password x.yml", 0},
        {"a token read from standard input", "gh auth login --with-token < t",
         "gh auth login --with-token < t", 0},
        {"a password file option", "app --password-file /run/secret", "app --password-file /run/secret", 0},
        {"a certificate's body",
         "-----BEGIN CERTIFICATE-----\n" + b64 + "\n" + b64b + "\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\n" + b64 + "\n" + b64b + "\n-----END CERTIFICATE-----", 0},
        {"one long base64 line", b64 + "\n$ ", b64 + "\n$ ", 0},
        {"lines of another width", std::string(99, 'x') + "\n" + std::string(99, 'x') + "\n",
         std::string(99, 'x') + "\n" + std::string(99, 'x') + "\n", 0},
        {"ls -a and ps -p", "ls -a /etc; ps -p 1 -o comm", "ls -a /etc; ps -p 1 -o comm", 0},
        {"a uid:gid", "docker run -u 1000:1000 img", "docker run -u 1000:1000 img", 0},
    };
    expect_redacted(rows);
}

// The rows of the test key of the end-to-end reads (an OpenSSH key: two rows of 70 and a short one).
const std::string kRow1 = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW";
const std::string kRow2 = "QuorvKeyBodyMarkerQyNTUxOQAAACBQ0t8Y2h0dXJuZWQgdGhpcyBrZXkgaW50byBhIHR";
const std::string kRow3 = "RlcnN0IGZpeHR1cmUAAAAJ";
const std::string kMarker = "QuorvKeyBodyMarker";

std::string fixture(const char* name) {
    std::ifstream in(std::string(QUORV_MCP_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What fish 3.6 wrote while the user printed that key twice, `cat ~/project/deploy_key` and
// `grep -v KEY ~/project/deploy_key`, typing the next command ahead each time: the terminal echoed
// the typed-ahead text into the output, on the BEGIN line and on the first body row. No window
// of read_output that holds the body's rows shows any of them.
TEST(Redaction, AKeyFishPrintedWithTextTypedAheadNeverComesOut) {
    const std::string bytes = fixture("fish-3.6-typed-ahead-key.bin");
    ASSERT_FALSE(bytes.empty()) << "the fish capture is missing";
    SharedSession session;
    session.output.append(bytes);
    const std::string all = session.recent_lines(500);
    // The capture is the case: the echo stands before the BEGIN line's dashes and the first row.
    const std::string shown = without_terminal_controls(all);
    ASSERT_NE(shown.find("t -----BEGIN OPENSSH PRIVATE KEY-----"), std::string::npos) << shown;
    ASSERT_NE(shown.find("t /" + kRow1), std::string::npos) << shown;

    std::vector<std::string> lines;
    for (std::size_t at = 0, next; at <= all.size(); at = next + 1) {
        next = all.find('\n', at);
        if (next == std::string::npos) next = all.size();
        lines.push_back(all.substr(at, next - at));
    }
    // The grep's first row: the last line holding the first row's text.
    std::size_t grep_row = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(kRow1) != std::string::npos) grep_row = i;
    ASSERT_LT(grep_row, lines.size());
    for (std::size_t n = lines.size() - grep_row; n <= lines.size(); ++n) {
        SCOPED_TRACE("the last " + std::to_string(n) + " lines");
        const RedactionResult out = redact_secrets(session.recent_lines(n));
        for (const std::string& row : {kMarker, kRow1.substr(0, 40), kRow3})
            EXPECT_EQ(out.text.find(row), std::string::npos) << out.text;
        EXPECT_GE(out.count, 1U);
        EXPECT_NE(out.text.find("local$ exit"), std::string::npos) << out.text;
    }
    const RedactionResult whole = redact_secrets(all);
    EXPECT_EQ(whole.count, 2U) << whole.text;
}

// From a private key's BEGIN line everything up to its END line is masked, whatever the rows in
// between look like; without its END line, everything to the end of the text read.
TEST(Redaction, APrivateKeyIsMaskedFromItsBeginLineWhateverItsRows) {
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const std::string end = "-----END OPENSSH PRIVATE KEY-----";
    const Row rows[] = {
        {"rows wrapped at 40 columns",
         "$ cat k\n" + begin + "\n" + kRow1.substr(0, 40) + "\n" + kRow1.substr(40) + "\n" +
             kRow2.substr(0, 40) + "\n" + kRow2.substr(40) + "\n" + kRow3 + "\n" + end + "\n$ ",
         "$ cat k\n" + R + "\n$ ", 1},
        {"rows wrapped, the END line not come yet",
         "$ cat k\n" + begin + "\n" + kRow1.substr(0, 40) + "\n" + kRow1.substr(40) + "\n" +
             kRow2.substr(0, 40),
         "$ cat k\n" + R, 1},
        {"the END line never comes: all after the BEGIN line",
         "$ cat k\n" + begin + "\n" + kRow1 + "\n" + kRow2.substr(0, 20) + "^C\n$ ls\nk\n$ \n\n",
         "$ cat k\n" + R + "\n\n", 1},
        {"a row split by a repaint",
         begin + "\r\n" + kRow1.substr(0, 30) + "\r\x1b[K\x1b[7C" + kRow1.substr(30) + "\r\n" + kRow2 +
             "\x1b[2m\xe2\x8f\x8e\x1b(B\x1b[m \r\x1b[K" + "\r\n" + end,
         R, 1},
        {"text typed ahead echoed into the BEGIN line and the rows",
         "cat /" + begin + "\nec" + kRow1 + "\nho x\n" + kRow2 + "\n" + kRow3 + "\n" + end + "\nlocal$ ",
         "cat /" + R + "\nlocal$ ", 1},
        {"CRLF line ends", begin + "\r\n" + kRow1 + "\r\n" + kRow2 + "\r\n" + kRow3 + "\r\n" + end + "\r\n$ ",
         R + "\n$ ", 1},
        {"escape sequences between the rows",
         "\x1b[30m\x1b(B\x1b[m\x1b[?2004l\x1b]0;cat k\a" + begin + "\n\x1b[1m" + kRow1 + "\x1b[0m\n\x1b[K" +
             kRow2 + "\n\x1b[38;5;240m" + kRow3 + "\n" + end,
         R, 1},
        {"the key type in colour",
         "-----BEGIN \x1b[1mRSA\x1b[0m PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----", R, 1},
        {"the BEGIN line's dashes cut by the end of the text", "$ cat k\n-----BEGIN OPENSSH PRIVATE KEY--",
         "$ cat k\n" + R, 1},
        {"the four-dash form",
         "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nComment: \"k\"\nP2/56wAAAi4AAAA3aWYtbW9kbg==\n---- END "
         "SSH2 "
         "ENCRYPTED PRIVATE KEY ----\n$ ",
         R + "\n$ ", 1},
        {"two blocks, the second not ended",
         begin + "\n" + kRow1 + "\n" + end + "\n$ cat k2\n" + begin + "\n" + kRow2 + "\n",
         R + "\n$ cat k2\n" + R + "\n", 2},
        {"the start not read, a row typed into",
         "t /" + kRow1 + "\n" + kRow2 + "\nec\n" + kRow3 + "\n" + end + "\n$ ", R + "\n$ ", 1},
        // What stays.
        {"a public key", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----",
         "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----", 0},
        {"ssh-keygen's messages", "Your identification has been saved in k\nThe key fingerprint is:",
         "Your identification has been saved in k\nThe key fingerprint is:", 0},
    };
    expect_redacted(rows);
}

// A key body without its framing lines (`grep -v KEY`) into which the terminal echoed what the
// user typed ahead: before a row on its line, as a line of its own, in the middle of a row.
TEST(Redaction, AKeyBodyWithoutFramingLinesCutByTextTypedAhead) {
    const std::string row4 = "AAAAC3NzaC1lZDI1NTE5AAAAIFDS3xjaHR1cm5lZCB0aGlzIGtleSBpbnRvIGEgdGVzdAB";
    const Row rows[] = {
        {"typed ahead before the first row (fish)",
         "$ grep -v KEY k\ncat /" + kRow1 + "\n" + kRow2 + "\n" + kRow3 + "\n$ ",
         "$ grep -v KEY k\n" + R + "\n$ ", 1},
        {"typed ahead before the last row", kRow1 + "\n" + kRow2 + "\nec" + kRow3 + "\n$ ", R + "\n$ ", 1},
        {"typed ahead as a line of its own between rows",
         kRow1 + "\ncat /proc/1/cmdline; echo\n" + kRow2 + "\n" + kRow3 + "\n$ ", R + "\n$ ", 1},
        {"a row cut in its middle",
         kRow1 + "\n" + kRow2.substr(0, 30) + "cat /" + kRow2.substr(30) + "\n" + row4 + "\n" + kRow3 +
             "\n$ ",
         R + "\n$ ", 1},
        {"CRLF and escape sequences between rows",
         "\x1b[30m\x1b(B\x1b[m\rcat /" + kRow1 + "\r\n\x1b[K" + kRow2 + "\r\n" + kRow3 + "\r\n$ ", R + "\n$ ",
         1},
        // What stays: no row stands alone at a key's width.
        {"long lines of another width with text between",
         std::string(99, 'x') + "\ncat /\n" + std::string(99, 'x') + "\n",
         std::string(99, 'x') + "\ncat /\n" + std::string(99, 'x') + "\n", 0},
    };
    expect_redacted(rows);
}

// The rows stay linear: a long run that almost matches each of them ends at once (RE2), and the
// text comes back whole.
TEST(Redaction, LongNearMissesComeBackWhole) {
    for (const std::string& near :
         {std::string(200000, 'A') + "\n", std::string(50000, 'x') + "--db-",
          "AUTH " + std::string(100000, ' '), std::string(20000, '<') + "password>"}) {
        const RedactionResult out = redact_secrets(near);
        EXPECT_EQ(out.text.size(), near.size());
    }
}

TEST(Redaction, TheCommandCheckSeesTheSameTable) {
    EXPECT_TRUE(holds_secret("curl --password x https://a"));
    EXPECT_TRUE(holds_secret("echo eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK"));
    EXPECT_TRUE(holds_secret("aws configure set key AKIAIOSFODNN7EXAMPLE"));
    EXPECT_FALSE(holds_secret("ls -la /etc"));
    EXPECT_TRUE(holds_secret("redis-cli -a hunter2 ping"));
    EXPECT_TRUE(holds_secret("app --db-password hunter2"));
    EXPECT_FALSE(holds_secret("psql --no-password -d app"));
    EXPECT_FALSE(holds_secret("gh auth login --with-token < t"));
    EXPECT_FALSE(holds_secret("ps -eo pid,user,comm,%cpu"));
}

}  // namespace
}  // namespace quorv::mcp

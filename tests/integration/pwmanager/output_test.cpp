// Reading the Passbolt client's answers: every error row, the listing and secret forms, entry ids
// and the version word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pwmanager/errors.hpp"
#include "pwmanager/runner_output.hpp"

namespace quorv::pwmanager {
namespace {

// Feeds fixed text to the functions that read the client's output and compares what they return,
// without starting a program. Error text becomes a message plus a flag for a failed key unlock;
// listings, secrets, ids and versions become values or an error. The tests share no state and can
// run in any order. For the error table, each row pairs one stderr text with the expected flag and
// message, and its label, printed on failure, begins with the number of the rule it exercises.
struct ErrorRow {
    const char* what;
    std::string stderr_text;
    bool key_unlock;
    std::string message;  // after "Passbolt: "
};

// A text may fit several rules and the order decides: the row with both "unlock Key" and "(code
// 401)" must give the unlock message. Rule 13 is the fallback that quotes the client: the last
// line starting with "Error:" wins, so "first" and the trailer are dropped and "the second one"
// remains, trimmed. When nothing is left to quote, rule 14 supplies a fixed sentence.
TEST(CliErrorText, EveryRowOfTheTable) {
    // Has no "Error:" prefix, so the line itself becomes the detail, and its 400 characters are
    // cut to 300 plus an ellipsis.
    const std::string long_line(400, 'x');
    const std::vector<ErrorRow> rows = {
        {"1 server", "Error: serverAddress is not defined\n", false,
         "no server address is configured. Set it in Settings → Password managers."},
        {"2 key", "Error: userPrivateKey is not defined\n", false,
         "no private key is configured. Add it in Settings → Password managers."},
        {"3 password", "Error: reading Password: inappropriate ioctl for device\n", false,
         "no passphrase is configured (the CLI asked for one). Add it in Settings → Password managers."},
        {"3 any case", "ERROR: READING PASSWORD", false,
         "no passphrase is configured (the CLI asked for one). Add it in Settings → Password managers."},
        {"4 unlock",
         "some progress\nError: creating Client: get Private Key: unlock Key: openpgp: checksum\n", true,
         "could not unlock the private key: wrong passphrase, or not a valid Passbolt key."},
        {"4 wins over 401", "Error: creating Client: get Private Key: unlock Key: (code 401)", true,
         "could not unlock the private key: wrong passphrase, or not a valid Passbolt key."},
        {"5 key read", "Error: creating Client: get Private Key: Key Decoding: no armored data found", false,
         "the private key could not be read: is it the armored key from Passbolt's recovery kit?"},
        {"6 mfa callback", "Error: checking Session: MFA callback is not defined", false,
         "the server requires MFA. Choose TOTP in Settings → Password managers and store the TOTP secret."},
        {"6 totp", "Error: reading TOTP: EOF", false,
         "the server requires MFA. Choose TOTP in Settings → Password managers and store the TOTP secret."},
        {"6 challenge", "Error: doing MFA challenge: (code 400)", false,
         "the server requires MFA. Choose TOTP in Settings → Password managers and store the TOTP secret."},
        {"7 401", "Error: login: API Error: (code 401)", false,
         "authentication failed. Check the private key, passphrase and server address."},
        {"7 words", "Error: Authentication Failed for user", false,
         "authentication failed. Check the private key, passphrase and server address."},
        {"8 404", "Error: Getting Resource: API Error: (code 404) The resource does not exist.", false,
         "entry not found. It may have been deleted, or it is no longer shared with you."},
        {"9 403", "Error: API Error: (code 403)", false, "access denied by the server."},
        {"10 x509", "Error: tls: failed to verify certificate: x509: certificate signed by unknown authority",
         false, "the server's TLS certificate is not trusted."},
        {"10 certificate", "Error: bad Certificate", false, "the server's TLS certificate is not trusted."},
        {"11 host", "Error: dial tcp: lookup pb.example.test: no such host", false,
         "no connection to the server could be made. Check the server address and the network."},
        {"11 refused", "Error: connect: connection refused", false,
         "no connection to the server could be made. Check the server address and the network."},
        {"11 i/o", "Error: read: i/o timeout", false,
         "no connection to the server could be made. Check the server address and the network."},
        {"12 deadline", "Error: listing Resources: context deadline exceeded", false,
         "the server did not answer in time."},
        {"13 detail of last Error line", "Error: first\nnoise\nError:   the second one  \ntrailer\n", false,
         "the second one"},
        {"13 lower-case prefix", "error: creating Client: get Private Key: unlock Key: x", false,
         "error: creating Client: get Private Key: unlock Key: x"},
        {"13 colours", "\x1b[31mError:\x1b[0m the colours are gone\n", false, "the colours are gone"},
        {"13 long line", long_line, false, std::string(300, 'x') + "…"},
        {"13 control characters", "Error: tab\there\x07 bell", false, "tabhere bell"},
        {"13 invalid bytes", "Error: bad \xff byte", false, "bad \xEF\xBF\xBD byte"},
        {"14 empty", "", false, "the CLI failed without saying why."},
        {"14 Error: alone", "Error:   \n", false, "the CLI failed without saying why."},
    };
    for (const ErrorRow& row : rows) {
        const CliErrorText got = passbolt_error_text(row.stderr_text);
        // The flag is true only for rule 4. The row whose "error:" is in lower case shows the
        // limit: it holds the same words about the key but is quoted as it stands, with the flag
        // false.
        EXPECT_EQ(got.key_unlock_failed, row.key_unlock) << row.what;
        // The prefix is added here, so a row holds only the part that differs.
        EXPECT_EQ(got.message, "Passbolt: " + row.message) << row.what;
    }
}

TEST(CliErrorText, TerminalControlsAndShortening) {
    // A colour sequence goes as a whole, including its digits and final letter, and a lone escape
    // at the end of the text is dropped too.
    EXPECT_EQ(strip_terminal_controls("a\x1b[1;31mb\x1b[0mc\x1b"), "abc");
    // The escape takes the "]" after it along but leaves the "b". The carriage return, the delete
    // character and the two-byte control U+0085 go as well; the line feed stays, since the error
    // text is read line by line.
    EXPECT_EQ(strip_terminal_controls("a\x1b]b\r\n\x7f\xc2\x85z"), "ab\nz");
    // A tab is removed, not turned into a blank, and the bytes of the accented letters are left
    // alone.
    EXPECT_EQ(strip_terminal_controls("é\tö"), "éö");
    const std::string three_hundred(300, 'y');
    // Exactly 300 characters pass unchanged; the 301st, below, is what brings in the ellipsis,
    // which is added to the 300 kept.
    EXPECT_EQ(shorten_detail(three_hundred), three_hundred);
    EXPECT_EQ(shorten_detail(three_hundred + "ü"), three_hundred + "…");
    // Each letter takes two bytes, so 301 of them are 602 bytes. The result keeps 600 bytes, which
    // is 300 letters: the limit counts characters, and a cut does not split one.
    std::string umlauts;
    for (int i = 0; i < 301; ++i) umlauts += "ü";
    EXPECT_EQ(shorten_detail(umlauts), umlauts.substr(0, 600) + "…");
}

TEST(CliListOutput, EntriesAreCleanedCheckedAndSorted) {
    // Six entries go in and four come out: the id in braces and the missing id cost only their own
    // entry. Keys are accepted in both spellings, ids are turned to lower case, " bob " loses its
    // blanks, and unknown keys such as "Extra" are ignored.
    auto parsed = parse_list_output(R"([
        {"ID": "00000000-0000-4000-8000-00000000000B", "Name": "beta", "Username": " bob ", "URI": null},
        {"id": "00000000-0000-4000-8000-00000000000a", "name": "Alpha", "folder_parent_id": "00000000-0000-4000-8000-0000000000FF"},
        {"ID": "00000000-0000-4000-8000-00000000000c", "Name": "alpha", "FolderParentID": ""},
        {"ID": "{00000000-0000-4000-8000-00000000000d}", "Name": "braces"},
        {"Name": "no id"},
        {"ID": "00000000-0000-4000-8000-00000000000e", "Username": "nameless", "Extra": 5}
    ])");
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->size(), 4u);
    // The entry without a name is kept with an empty one and so sorts first. The order ignores
    // case, which puts "Alpha" and "alpha" side by side before "beta".
    EXPECT_EQ((*parsed)[0], (PassboltEntry{"00000000-0000-4000-8000-00000000000e", "", "nameless", {}, {}}));
    EXPECT_EQ((*parsed)[1], (PassboltEntry{"00000000-0000-4000-8000-00000000000a",
                                           "Alpha",
                                           {},
                                           {},
                                           "00000000-0000-4000-8000-0000000000ff"}));
    EXPECT_EQ((*parsed)[2].name, "alpha");
    // An empty folder id counts as no folder.
    EXPECT_EQ((*parsed)[2].folder_id, std::nullopt);
    EXPECT_EQ((*parsed)[3], (PassboltEntry{"00000000-0000-4000-8000-00000000000b", "beta", "bob", {}, {}}));
}

TEST(CliListOutput, LongTextsAreCut) {
    const std::string name(300, 'n');
    const std::string uri(1100, 'u');
    // The name has 300 characters and the address 1100; they are cut to 256 and 1024, each
    // followed by an ellipsis. A username of blanks is trimmed to nothing and becomes absent.
    auto parsed = parse_list_output(R"([{"ID":"00000000-0000-4000-8000-000000000001","Name":")" + name +
                                    R"(","URI":")" + uri + R"(","Username":"  "}])");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ((*parsed)[0].name, std::string(256, 'n') + "…");
    EXPECT_EQ((*parsed)[0].uri, std::string(1024, 'u') + "…");
    EXPECT_EQ((*parsed)[0].username, std::nullopt);
}

TEST(CliListOutput, UnreadableListingsFailWhole) {
    const std::string message =
        "Passbolt: the CLI's list output was not understood (is go-passbolt-cli v0.4.0 or later installed?)";
    // Unlike a missing or badly written id, these spoil the whole listing: a top level that is not
    // an array, text after it, an element that is no object, a field of the wrong type, or a field
    // given twice. "ID" and "id" in one entry count as the same field twice.
    for (
        const char* bad : {
            R"({"ID": "x"})",
            "not json",
            "[] trailing",
            R"([{"ID": "00000000-0000-4000-8000-000000000001", "id": "00000000-0000-4000-8000-000000000002"}])",
            R"([{"Name": "a", "Name": "b", "ID": "00000000-0000-4000-8000-000000000001"}])",
            R"([{"ID": 5}])",
            R"([{"ID": "00000000-0000-4000-8000-000000000001", "Name": ["x"]}])",
            R"([5])",
        }) {
        auto parsed = parse_list_output(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.error().message, message) << bad;
    }
    // An empty array is a valid listing with nothing in it, and blanks or a line feed around it do
    // no harm.
    auto empty = parse_list_output(" [ ] \n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(CliSecretOutput, PasswordIsTakenUnchanged) {
    // Blanks can be part of a password, so it is not trimmed as names and usernames are. Other
    // keys in the object are ignored.
    auto pw = parse_secret_output(R"({"name":"n","password":"  with blanks  ","extra":1})");
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->view(), "  with blanks  ");
    struct Bad {
        const char* text;
        const char* message;
    };
    // Two kinds of failure are kept apart: an empty, null or missing password means that the entry
    // has none, while a repeated key, a number or an array means that the output could not be
    // read.
    for (const Bad& b : std::vector<Bad>{
             {R"({"password":""})", "Passbolt: the entry has no password"},
             {R"({"password":null})", "Passbolt: the entry has no password"},
             {R"({"name":"x"})", "Passbolt: the entry has no password"},
             {R"({"password":"a","password":"b"})",
              "Passbolt: the CLI's output for the entry was not understood"},
             {R"([])", "Passbolt: the CLI's output for the entry was not understood"},
             {R"({"password":1})", "Passbolt: the CLI's output for the entry was not understood"},
         }) {
        auto got = parse_secret_output(b.text);
        ASSERT_FALSE(got) << b.text;
        EXPECT_EQ(got.error().message, b.message) << b.text;
    }
}

TEST(CliEntryIds, OnlyHyphenatedUuids) {
    // Surrounding blanks and the line feed are removed and the letters turned to lower case, so
    // one entry has one spelling of its id.
    EXPECT_EQ(*parse_entry_id(" 6F9619FF-8B86-D011-B42D-00C04FC964FF\n"),
              "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    // Other common ways to write a UUID are refused: without hyphens, in braces, or as a URN. The
    // fifth string has the right length and digits but a misplaced hyphen, so the positions are
    // checked too.
    for (const char* bad :
         {"6f9619ff8b86d011b42d00c04fc964ff", "{6f9619ff-8b86-d011-b42d-00c04fc964ff}",
          "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964fg",
          "6f9619ff-8b86d-011-b42d-00c04fc964ff", ""}) {
        auto got = parse_entry_id(bad);
        EXPECT_FALSE(got) << bad;
    }
    // The message quotes the input with control characters removed, and the next check shows it
    // cut to 40 characters.
    EXPECT_EQ(parse_entry_id("x\x01y").error().message, "Passbolt: 'xy' is not a Passbolt entry id");
    EXPECT_EQ(parse_entry_id(std::string(50, 'z')).error().message,
              "Passbolt: '" + std::string(40, 'z') + "…' is not a Passbolt entry id");
}

TEST(CliVersion, TheWordAfterVersion) {
    EXPECT_EQ(parse_cli_version("passbolt version v0.4.2\n"), std::optional<std::string>("v0.4.2"));
    // Without the word "version" the first word of the text is taken, and the next check shows
    // that it ends at the following blank.
    EXPECT_EQ(parse_cli_version("v0.3.1"), std::optional<std::string>("v0.3.1"));
    EXPECT_EQ(parse_cli_version("  \t0.4.0-rc1 extra"), std::optional<std::string>("0.4.0-rc1"));
    EXPECT_EQ(parse_cli_version(""), std::nullopt);
    // The word "version" is there but nothing follows it, so there is no answer; "passbolt" is not
    // taken in its place.
    EXPECT_EQ(parse_cli_version("passbolt version \n"), std::nullopt);
    // The version is cut like other quoted text: of 50 characters 40 remain, plus an ellipsis.
    EXPECT_EQ(parse_cli_version("passbolt version " + std::string(50, 'v')),
              std::optional<std::string>(std::string(40, 'v') + "…"));
}

}  // namespace
}  // namespace quorv::pwmanager

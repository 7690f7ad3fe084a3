// The theme commands through the dispatcher, against a registry served over TLS on 127.0.0.1
// whose throwaway CA the registry client is given.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <memory>
#include <string>

#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_app.hpp"
#include "theme/registry.hpp"
#include "theme_support.hpp"

namespace quorv::theme {
namespace {

using boost::json::value;
using testing::full_theme;
using testing::sha256_hex;
using testing::theme_text;

// Each test publishes bytes with serve, runs a command with ok or rejected, and then looks at the
// answer, the themes folder or the peer's request log. The commands use the registry client placed
// in state here, which accepts the peer's CA and takes the peer's themes.json as its default feed.
class ThemeCommands : public ::testing::Test, public test::TestApp {
  protected:
    // The TestApp base is built before peer_, so home is ready for the peer's work folder; peer_
    // is built before the body, which reads its address and CA path.
    ThemeCommands() : peer_(home.root() / "registry") {
        RegistryOptions options;
        options.default_url = peer_.base() + "/themes.json";
        options.extra_ca_file = peer_.ca();
        state->themes = std::make_shared<ThemeRegistry>(options);
    }
    // A fatal failure in SetUp keeps the test body from running, so a peer that did not start
    // gives one clear failure instead of a string of connection errors. ASSERT_TRUE cannot be used
    // in the constructor.
    void SetUp() override { ASSERT_TRUE(peer_.started()); }

    // EXPECT_TRUE does not stop the test, so the answer is parsed even after a rejection, and
    // parse throws if that answer is not JSON.
    value ok(const std::string& command, const std::string& args = "{}") {
        auto answer = shell->call(command, args);
        EXPECT_TRUE(answer.resolved) << command << " " << args << ": " << answer.json;
        return boost::json::parse(answer.json);
    }
    // A rejection that is a JSON string comes back decoded, without quotes or escapes, so tests
    // can compare plain sentences. Any other JSON comes back as its raw text.
    std::string rejected(const std::string& command, const std::string& args = "{}") {
        auto answer = shell->call(command, args);
        EXPECT_FALSE(answer.resolved) << command << " " << args << ": " << answer.json;
        auto v = boost::json::parse(answer.json);
        return v.is_string() ? std::string(v.as_string()) : answer.json;
    }
    // Serves `bytes` at /<path> of the registry.
    void serve(const std::string& path, const std::string& bytes) {
        test::write_file(peer_.site() / path, bytes);
    }
    std::string url(const std::string& path) const { return peer_.base() + "/" + path; }
    // The `theme_install` arguments for an entry.
    static std::string install_args(const std::string& id, const std::string& url,
                                    const std::string& sha256) {
        // Author, version and description are left out because an entry may omit them. The name
        // "N" differs from the "Theme <id>" that full_theme writes, so the installs that succeed
        // also show that the two names need not agree.
        boost::json::object entry{
            {"id", id}, {"name", "N"}, {"appearance", "dark"}, {"url", url}, {"sha256", sha256}};
        return boost::json::serialize(boost::json::object{{"entry", entry}});
    }
    // The fixture does not create this folder, so a test can take its absence as proof that a
    // refused install wrote nothing.
    std::filesystem::path themes() const { return home.data_dir() / "themes"; }

    testing::RegistryPeer peer_;
};

TEST_F(ThemeCommands, TheDefaultRegistry) {
    const std::string built_in(built_in_registry_url());
    EXPECT_TRUE(built_in.starts_with("https://")) << built_in;
    EXPECT_TRUE(built_in.ends_with("/main/themes.json")) << built_in;
    EXPECT_EQ(ThemeRegistry().default_url(), built_in);
    // The fixture's client reports the address from its options, while the ThemeRegistry built
    // without options above keeps the built-in one.
    EXPECT_EQ(ok("theme_default_registry_url"), value(peer_.base() + "/themes.json"));

    // The entry omits author, version and description, and the answer must still carry all three
    // keys. The digest "00" passes as it is: fetching a feed does not check that a digest has 64
    // digits.
    serve("themes.json",
          R"([{"id":"a","name":"A","appearance":"dark","url":"https://x/a.json","sha256":"00"}])");
    const value expected = boost::json::parse(
        R"([{"id":"a","name":"A","author":"","version":"","appearance":"dark","description":"","url":"https://x/a.json","sha256":"00"}])");
    EXPECT_EQ(ok("theme_fetch_registry"), expected);
    // An explicit null url means the default feed, just like a missing key. The log below holds
    // two lines, so the second call made its own request instead of reusing the first answer.
    EXPECT_EQ(ok("theme_fetch_registry", R"({"url":null})"), expected);
    // No header of our own: no user agent.
    EXPECT_EQ(peer_.requests(), "/themes.json user-agent=-\n/themes.json user-agent=-\n");
}

TEST_F(ThemeCommands, FeedsAndTheirFaults) {
    serve("empty.json", "[]\n");
    serve("object.json", R"({"id":"a"})");
    serve("no-url.json", R"([{"id":"a","name":"A","appearance":"dark","sha256":"00"}])");
    // Leaving author out is allowed, but giving it as null is an error.
    serve("null-author.json",
          R"([{"id":"a","name":"A","author":null,"appearance":"dark","url":"u","sha256":""}])");
    // The unknown key "tags" is ignored and does not appear in the answer.
    serve(
        "extra.json",
        R"([{"tags":["x"],"id":"a","name":"A","author":"me","version":"2","appearance":"light","description":"d","url":"u","sha256":""}])");
    EXPECT_EQ(ok("theme_fetch_registry", R"({"url":")" + url("empty.json") + R"("})"),
              value(boost::json::array{}));
    EXPECT_EQ(
        ok("theme_fetch_registry", R"({"url":")" + url("extra.json") + R"("})"),
        boost::json::parse(
            R"([{"id":"a","name":"A","author":"me","version":"2","appearance":"light","description":"d","url":"u","sha256":""}])"));

    const std::string object = rejected("theme_fetch_registry", R"({"url":")" + url("object.json") + R"("})");
    // Only the start is compared, because the message goes on with a position in the feed.
    EXPECT_TRUE(object.starts_with("Invalid registry JSON: invalid type: map, expected a sequence"))
        << object;
    const std::string no_url = rejected("theme_fetch_registry", R"({"url":")" + url("no-url.json") + R"("})");
    EXPECT_TRUE(no_url.starts_with("Invalid registry JSON: missing field `url`")) << no_url;
    EXPECT_NE(no_url.find(" at line 1 column "), std::string::npos) << no_url;
    const std::string null_author =
        rejected("theme_fetch_registry", R"({"url":")" + url("null-author.json") + R"("})");
    EXPECT_TRUE(null_author.starts_with("Invalid registry JSON: invalid type: null, expected a string"))
        << null_author;

    // The entries' own record rules: the array form, duplicates, wrong kinds.
    const std::pair<std::string, std::string> entries[] = {
        {R"([["a","A"]])", "invalid length 4, expected struct ThemeEntry with 8 elements"},
        {R"([{"id":"a","id":"b","name":"A","appearance":"dark","url":"u","sha256":""}])",
         "duplicate field `id`"},
        {R"(["a"])", "invalid type: string \"a\", expected struct ThemeEntry"},
        {R"([{"id":"a","name":"A","appearance":"dark","url":"u","sha256":5}])",
         "invalid type: integer `5`, expected a string"},
    };
    // Each feed overwrites bad.json, and its reason must be followed by a position. The 4 in the
    // first reason fits the field order: id and name fill places 0 and 1, author and version at 2
    // and 3 may be missing, and appearance at 4 is the first required field not given. A repeated
    // key is an error, not a case where the last one wins.
    for (const auto& [feed, reason] : entries) {
        serve("bad.json", feed);
        const std::string message =
            rejected("theme_fetch_registry", R"({"url":")" + url("bad.json") + R"("})");
        EXPECT_TRUE(message.starts_with("Invalid registry JSON: " + reason + " at line 1 column "))
            << message;
    }
    // An entry may also be an array holding all eight values in the order id, name, author,
    // version, appearance, description, url, sha256. The description of one space must come back
    // untrimmed.
    serve("array.json",
          R"([["a","A","me","1","dark","d","https://x/a.json","ab"],["b","B","","","light"," ","u","" ]])");
    EXPECT_EQ(ok("theme_fetch_registry", R"({"url":")" + url("array.json") + R"("})"),
              boost::json::parse(R"([{"id":"a","name":"A","author":"me","version":"1","appearance":"dark",)"
                                 R"("description":"d","url":"https://x/a.json","sha256":"ab"},)"
                                 R"({"id":"b","name":"B","author":"","version":"","appearance":"light",)"
                                 R"("description":" ","url":"u","sha256":""}])"));

    EXPECT_EQ(rejected("theme_fetch_registry", R"({"url":")" + url("status/404") + R"("})"),
              "Registry returned HTTP 404 Not Found");
    EXPECT_EQ(rejected("theme_fetch_registry", R"({"url":")" + url("missing.json") + R"("})"),
              "Registry returned HTTP 404 Not Found");
    // 599 has no standard reason phrase, so fixed text stands in its place.
    EXPECT_EQ(rejected("theme_fetch_registry", R"({"url":")" + url("status/599") + R"("})"),
              "Registry returned HTTP 599 <unknown status code>");
    // Here the response begins and then fails while its body is read, which is reported as a read
    // failure and not as a failed fetch.
    const std::string cut = rejected("theme_fetch_registry", R"({"url":")" + url("broken/10") + R"("})");
    EXPECT_TRUE(cut.starts_with("Read failed: ")) << cut;
}

TEST_F(ThemeCommands, RegistryAddressesMustBeHttpOrHttps) {
    // The scheme is matched exactly and from the first character, so capital letters or a leading
    // space are enough for a refusal.
    for (const char* address :
         {"", "HTTPS://127.0.0.1/themes.json", "Http://x", "ftp://x/themes.json", " https://x"})
        EXPECT_EQ(
            rejected("theme_fetch_registry", boost::json::serialize(boost::json::object{{"url", address}})),
            "Registry URL must be http(s)")
            << address;
    EXPECT_EQ(peer_.requests(), "");  // refused before any request
    // Plain http proceeds (here to a TLS port, so the request itself fails).
    const std::string plain =
        rejected("theme_fetch_registry",
                 R"({"url":"http://127.0.0.1:)" + peer_.base().substr(18) + R"(/themes.json"})");
    EXPECT_TRUE(plain.starts_with("Fetch failed: ")) << plain;
    // This address passes the scheme check but names no host, so the error comes from the attempt
    // to fetch.
    const std::string malformed = rejected("theme_fetch_registry", R"({"url":"https://"})");
    EXPECT_TRUE(malformed.starts_with("Fetch failed: ")) << malformed;
}

TEST_F(ThemeCommands, TheRegistryCertificateIsChecked) {
    state->themes = std::make_shared<ThemeRegistry>();  // the system's roots only
    // The feed exists and is valid, so the certificate is the only thing left that can make the
    // fetch fail.
    serve("themes.json", "[]");
    const std::string untrusted =
        rejected("theme_fetch_registry", R"({"url":")" + url("themes.json") + R"("})");
    EXPECT_TRUE(untrusted.starts_with("Fetch failed: The certificate of ")) << untrusted;
    const std::string body = theme_text(full_theme("t"));
    serve("t.json", body);
    // The digest is correct, and the prefix "Download failed" shows that theme downloads go
    // through the certificate check as well as feeds.
    const std::string install = rejected("theme_install", install_args("t", url("t.json"), sha256_hex(body)));
    EXPECT_TRUE(install.starts_with("Download failed: The certificate of ")) << install;
}

TEST_F(ThemeCommands, InstallListApplyAndRemove) {
    // The id mixes letters, digits, an underscore and a hyphen, all of which a theme id may hold.
    auto doc = full_theme("ocean_2-dark");
    // full_theme sets no author, so this extra field has to survive in the install answer, in the
    // file and in the listing.
    doc["author"] = "kept";
    const std::string body = "  " + boost::json::serialize(doc) + "\n\n";  // bytes kept as served
    serve("ocean.json", body);
    // The digest covers the padding around the document too. The answer is the parsed document,
    // while the file below must equal the served bytes, so a client that wrote out its parsed copy
    // would fail there.
    EXPECT_EQ(ok("theme_install", install_args("ocean_2-dark", url("ocean.json"), sha256_hex(body))),
              value(doc));
    EXPECT_EQ(test::read_file(themes() / "ocean_2-dark.json"), body);
    EXPECT_EQ(ok("theme_list_installed"), value(boost::json::array{doc}));

    // Installing the same id again replaces the file.
    auto second = full_theme("ocean_2-dark");
    second["name"] = "Ocean, second edition";
    const std::string second_body = theme_text(second);
    serve("ocean-2.json", second_body);
    ok("theme_install", install_args("ocean_2-dark", url("ocean-2.json"), sha256_hex(second_body)));
    EXPECT_EQ(test::read_file(themes() / "ocean_2-dark.json"), second_body);
    // One entry and not two: the file is named after the id, so the second install took the place
    // of the first.
    EXPECT_EQ(ok("theme_list_installed"), value(boost::json::array{second}));

    EXPECT_EQ(ok("theme_uninstall", R"({"themeId":"ocean_2-dark"})"), value(nullptr));
    EXPECT_EQ(ok("theme_list_installed"), value(boost::json::array{}));
    // Removing a theme that is already gone succeeds, so the command can be repeated.
    EXPECT_EQ(ok("theme_uninstall", R"({"themeId":"ocean_2-dark"})"), value(nullptr));
    // The id is checked before it is used as a file name. With ".json" added, this one would lead
    // to settings.json beside the themes folder.
    EXPECT_EQ(rejected("theme_uninstall", R"({"themeId":"../settings"})"), "Invalid theme id '../settings'");
    EXPECT_EQ(
        rejected("theme_uninstall", "{}"),
        "invalid args `themeId` for command `theme_uninstall`: command theme_uninstall missing required key "
        "themeId");
    for (const auto& line : {"/ocean.json user-agent=-", "/ocean-2.json user-agent=-"})
        EXPECT_NE(peer_.requests().find(line), std::string::npos) << peer_.requests();
}

TEST_F(ThemeCommands, DigestsAsRegistriesWriteThem) {
    const std::string body = theme_text(full_theme("d"));
    serve("d.json", body);
    std::string upper = sha256_hex(body);
    // std::toupper is undefined for negative arguments, hence the cast through unsigned char. Only
    // the letters a to f change.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ok("theme_install", install_args("d", url("d.json"), upper + "\n")).is_object());
    // Unicode white space around it (no-break space, em space) is trimmed too.
    EXPECT_TRUE(ok("theme_install", install_args("d", url("d.json"), "\u00a0" + sha256_hex(body) + "\u2003"))
                    .is_object());

    EXPECT_EQ(rejected("theme_install", install_args("d", url("d.json"), "")),
              "Registry entry missing sha256 \u2014 refusing to install");
    // White space is trimmed before the digest is looked at, so one with nothing left counts as
    // missing and not as a mismatch.
    EXPECT_EQ(rejected("theme_install", install_args("d", url("d.json"), " \t\n")),
              "Registry entry missing sha256 \u2014 refusing to install");
    const std::string zeros(64, '0');
    EXPECT_EQ(rejected("theme_install", install_args("d", url("d.json"), zeros)),
              "SHA-256 mismatch (expected " + zeros + ", got " + sha256_hex(body) + ")");
    // The "sha256:" prefix is not stripped, so the comparison fails. The digest went in as
    // capitals and the message shows it in lower case, which means it was lowered before
    // comparing.
    EXPECT_EQ(rejected("theme_install", install_args("d", url("d.json"), "sha256:" + upper)),
              "SHA-256 mismatch (expected sha256:" + sha256_hex(body) + ", got " + sha256_hex(body) + ")");
    // A failing download reports its own error before the missing digest.
    EXPECT_EQ(rejected("theme_install", install_args("d", url("gone.json"), "")),
              "Download returned HTTP 404 Not Found");
}

TEST_F(ThemeCommands, RefusalsBeforeAnyRequest) {
    // Installing is stricter than fetching a feed: plain http is refused here, and so is a scheme
    // in capitals.
    EXPECT_EQ(rejected("theme_install", install_args("d", "http://127.0.0.1:1/d.json", "00")),
              "Theme url must be https");
    EXPECT_EQ(rejected("theme_install", install_args("d", "HTTPS://127.0.0.1:1/d.json", "00")),
              "Theme url must be https");
    // Both the id and the url are bad here, and the id is the one reported, so it is checked
    // first.
    EXPECT_EQ(rejected("theme_install", install_args("my.theme", "http://x", "00")),
              "Invalid theme id 'my.theme'");
    EXPECT_EQ(rejected("theme_install", install_args("", url("d.json"), "00")), "Invalid theme id ''");
    EXPECT_EQ(rejected("theme_install", install_args("a/../b", url("d.json"), "00")),
              "Invalid theme id 'a/../b'");
    EXPECT_EQ(peer_.requests(), "");
    const std::string no_digest =
        rejected("theme_install", R"({"entry":{"id":"a","name":"A","appearance":"dark","url":"https://x"}})");
    // An entry without the sha256 key fails while the arguments are read, before its url is used.
    // A blank digest is reported only after the download.
    EXPECT_EQ(no_digest, "invalid args `entry` for command `theme_install`: missing field `sha256`");
    EXPECT_FALSE(std::filesystem::exists(themes()));
}

TEST_F(ThemeCommands, TheSizeCap) {
    // Exactly 262,144 bytes (a document padded with trailing white space) installs.
    std::string fits = theme_text(full_theme("big"));
    // The spaces after the document keep it valid JSON, and the digest below is taken over the
    // padded text.
    fits.resize(262144, ' ');
    serve("fits.json", fits);
    EXPECT_TRUE(ok("theme_install", install_args("big", url("fits.json"), sha256_hex(fits))).is_object());
    EXPECT_EQ(test::read_file(themes() / "big.json"), fits);

    // One byte more is refused whatever the digest says, and nothing is replaced.
    std::string over = fits + " ";
    serve("over.json", over);
    // The size is checked before the digest; otherwise the second and third digests would be
    // reported as missing or mismatched. The id is that of the theme installed above, so a wrong
    // write would show in its file.
    for (const std::string& digest : {sha256_hex(over), std::string(), std::string("00")})
        EXPECT_EQ(rejected("theme_install", install_args("big", url("over.json"), digest)),
                  "Theme too large (262145 bytes, cap 262144)");
    EXPECT_EQ(test::read_file(themes() / "big.json"), fits);

    // Past the cap the body is counted, not kept: the message names its whole length.
    serve("huge.json", std::string(3 * 1024 * 1024 + 7, ' '));
    // 3 * 1024 * 1024 + 7 = 3145735, the full length of the body, not the point where the cap was
    // passed.
    EXPECT_EQ(rejected("theme_install", install_args("big", url("huge.json"), "")),
              "Theme too large (3145735 bytes, cap 262144)");
}

TEST_F(ThemeCommands, DownloadedDocumentsAreChecked) {
    // The digest is computed from the very body that is served, so a refusal comes from the checks
    // on the document and not from the digest.
    auto fail = [&](const std::string& id, const std::string& body) {
        serve("doc.json", body);
        return rejected("theme_install", install_args(id, url("doc.json"), sha256_hex(body)));
    };
    // The second call, in the streamed message, runs only if the expectation fails.
    EXPECT_TRUE(fail("t", "{\"id\":").starts_with("Theme is not valid JSON: ")) << fail("t", "{\"id\":");
    // "{}" alone would parse; the text after it is what makes the body invalid.
    EXPECT_TRUE(fail("t", "{} x").starts_with("Theme is not valid JSON: "));
    auto no_terminal = full_theme("t");
    no_terminal.erase("terminal");
    EXPECT_EQ(fail("t", theme_text(no_terminal)), "Missing \"terminal\"");
    EXPECT_EQ(fail("t", "[]"), "Theme must be a JSON object");
    // The document's id must be the entry's: nothing is written, not even the folder.
    EXPECT_EQ(fail("t", theme_text(full_theme("someone-else"))),
              "Theme id does not match the registry entry");
    // Ids are compared with their case, so "T" does not match "t".
    EXPECT_EQ(fail("t", theme_text(full_theme("T"))), "Theme id does not match the registry entry");
    EXPECT_FALSE(std::filesystem::exists(themes()));

    EXPECT_EQ(rejected("theme_install", install_args("t", url("status/404"), "")),
              "Download returned HTTP 404 Not Found");
    const std::string cut = rejected("theme_install", install_args("t", url("broken/10"), ""));
    EXPECT_TRUE(cut.starts_with("Download read failed: ")) << cut;
    // The url passes the https check, so this error comes from the connection itself.
    const std::string refused =
        rejected("theme_install", install_args("t", "https://127.0.0.1:1/t.json", ""));
    EXPECT_TRUE(refused.starts_with("Download failed: ")) << refused;
}

TEST_F(ThemeCommands, FileSystemFailures) {
    const std::string body = theme_text(full_theme("t"));
    serve("t.json", body);
    // The themes folder cannot be made: a file is in its place.
    test::write_file(themes(), "not a folder");
    // Body and digest are valid in both installs of this test, so each gets past the earlier
    // checks and fails at the file system.
    const std::string no_dir = rejected("theme_install", install_args("t", url("t.json"), sha256_hex(body)));
    EXPECT_TRUE(no_dir.starts_with("Cannot create themes dir: ")) << no_dir;
    std::filesystem::remove(themes());
    // The theme's file cannot be replaced: a folder is in its place.
    std::filesystem::create_directories(themes() / "t.json" / "inside");
    const std::string no_file = rejected("theme_install", install_args("t", url("t.json"), sha256_hex(body)));
    EXPECT_TRUE(no_file.starts_with("Cannot write theme: ")) << no_file;
    // The failed install must leave what stood in its way as it was.
    EXPECT_TRUE(std::filesystem::is_directory(themes() / "t.json" / "inside"));
}

}  // namespace
}  // namespace quorv::theme

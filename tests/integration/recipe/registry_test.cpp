// The recipe registry commands through the dispatcher, against a registry served over TLS on
// 127.0.0.1 whose throwaway CA the registry client is given: the feed's faults, each refusal of
// an install (none of which writes anything), and what an install stores.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <string>

#include "recipe/registry.hpp"
#include "registry_peer.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_app.hpp"

namespace quorv::recipe {
namespace {

namespace json = boost::json;
using testing::sha256_hex;

// Builds the smallest recipe these tests install. The header always declares benign, whatever
// `script` does, which is what lets a test make an understated one. Equal arguments give equal
// bytes, so a case can hash a second call in place of the text it served.
std::string recipe_text(const std::string& id, const std::string& script = "ls\n") {
    return "#!/bin/bash\n# @quorv-recipe\n# id: " + id + "\n# name: Recipe " + id +
           "\n# danger: benign\n# @end\n" + script;
}

class RecipeRegistryCommands : public ::testing::Test, public test::TestApp {
  protected:
    // `home` belongs to the TestApp base, which is built before the members, so its root is ready
    // for the peer. The options go into the slot before a command runs; without the extra CA the
    // TLS connection to the peer would be refused.
    RecipeRegistryCommands() : peer_(home.root() / "registry") {
        RecipeRegistryOptions options;
        options.default_url = peer_.base() + "/recipes.json";
        options.extra_ca_file = peer_.ca();
        state->slot<RecipeRegistrySlot>().replace(options);
    }
    // The check sits here because a fatal assertion cannot be used in a constructor, and a failure
    // here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(peer_.started()); }

    json::value ok(const std::string& command, const std::string& args = "{}") {
        auto answer = shell->call(command, args);
        EXPECT_TRUE(answer.resolved) << command << " " << args << ": " << answer.json;
        return json::parse(answer.json);
    }
    // An error normally arrives as a JSON string and is returned without its quotes. Anything else
    // comes back as raw JSON, so the caller's comparison fails with the real answer in view.
    std::string rejected(const std::string& command, const std::string& args = "{}") {
        auto answer = shell->call(command, args);
        EXPECT_FALSE(answer.resolved) << command << " " << args << ": " << answer.json;
        auto v = json::parse(answer.json);
        return v.is_string() ? std::string(v.as_string()) : answer.json;
    }
    void serve(const std::string& path, const std::string& bytes) {
        test::write_file(peer_.site() / path, bytes);
    }
    std::string url(const std::string& path) const { return peer_.base() + "/" + path; }
    // The name "N" differs from the one in the recipe's header, and installs still succeed: the id
    // is compared, the name is not.
    static std::string install_args(const std::string& id, const std::string& url, const std::string& sha256,
                                    const std::string& repo = "quorv-tests/recipes") {
        json::object entry{{"id", id}, {"name", "N"}, {"repo", repo}, {"url", url}, {"sha256", sha256}};
        return json::serialize(json::object{{"entry", entry}});
    }
    static std::string fetch_args(const std::string& url) {
        return json::serialize(json::object{{"url", url}});
    }
    // The fixture does not create this folder, so its absence shows that nothing was installed.
    std::filesystem::path recipes() const { return home.data_dir() / "recipes"; }

    testing::RegistryPeer peer_;
};

TEST_F(RecipeRegistryCommands, FetchTheFeed) {
    // Holds one key the feed does not know and leaves out the optional ones. The answer drops
    // `more` and fills the gaps with empty strings, empty lists and a null danger.
    const std::string entry = R"({"id":"a","name":"A","url":"https://x/a.sh","sha256":"00","more":{"x":1}})";
    // The same entry twice: the feed is listed as it stands, without removing duplicates.
    serve("recipes.json", "[" + entry + "," + entry + "]");
    const json::value listed = ok("recipe_fetch_registry");
    ASSERT_EQ(listed.as_array().size(), 2u);
    EXPECT_EQ(json::serialize(listed.as_array()[0]),
              R"({"id":"a","name":"A","version":"","description":"","author":"","repo":"","tags":[],)"
              R"("targets":[],"danger":null,"url":"https://x/a.sh","sha256":"00"})");
    // A null url counts as no url, so the default feed is read.
    EXPECT_EQ(json::serialize(ok("recipe_fetch_registry", R"({"url":null})")), json::serialize(listed));
    EXPECT_EQ(std::string(ok("recipe_registry_url").as_string()), peer_.base() + "/recipes.json");
    // Ten redirects are followed.
    EXPECT_EQ(json::serialize(ok("recipe_fetch_registry", fetch_args(url("redirect/10/recipes.json")))),
              json::serialize(listed));
    // Strings that are not UTF-8 are read with U+FFFD.
    serve("latin1.json", "[{\"id\":\"a\",\"name\":\"Caf\xE9\",\"url\":\"u\",\"sha256\":\"s\"}]");
    // 0xE9 would open a three-byte UTF-8 sequence, but a quote follows it. That one byte is
    // replaced, and the quote still ends the string.
    EXPECT_EQ(
        std::string(ok("recipe_fetch_registry", fetch_args(url("latin1.json"))).at(0).at("name").as_string()),
        "Caf\xEF\xBF\xBD");
}

TEST_F(RecipeRegistryCommands, FetchFaults) {
    serve("object.json", R"({"entries":[]})");
    serve("bad.json", "[\n  {\"id\": \"a\"}\n]");
    struct Case {
        std::string args;
        std::string message;
    };
    // The scheme test is case-sensitive, so HTTPS is refused. The JSON positions are those of the
    // closing brace: in `  {"id": "a"}` it is column 13, where `name` is found to be missing. The
    // host 127.0.0.1.example.org starts like the loopback address but is an ordinary name, so
    // comparing a prefix of the host would let it through.
    const Case cases[] = {
        {R"({"url":""})", "Registry URL must be http(s)"},
        {R"({"url":"ftp://127.0.0.1/x"})", "Registry URL must be http(s)"},
        {R"({"url":"HTTPS://127.0.0.1/x"})", "Registry URL must be http(s)"},
        {fetch_args(url("status/404")), "Registry returned HTTP 404 Not Found"},
        {fetch_args(url("status/524")), "Registry returned HTTP 524 <unknown status code>"},
        {fetch_args(url("object.json")),
         "Invalid registry JSON: invalid type: map, expected a sequence at line 1 column 14"},
        {fetch_args(url("bad.json")), "Invalid registry JSON: missing field `name` at line 2 column 13"},
        {R"({"url":"http://192.0.2.1/recipes.json"})",
         "A registry over plain http is read only from this computer: use an https address"},
        {R"({"url":"http://127.0.0.1.example.org/recipes.json"})",
         "A registry over plain http is read only from this computer: use an https address"},
    };
    for (const Case& c : cases) EXPECT_EQ(rejected("recipe_fetch_registry", c.args), c.message) << c.args;
    // One more redirect than the ten that FetchTheFeed follows. Only the start of the message is
    // compared, as in the two checks after it.
    EXPECT_TRUE(rejected("recipe_fetch_registry", fetch_args(url("redirect/11/recipes.json")))
                    .starts_with("Fetch failed: "));
    EXPECT_TRUE(rejected("recipe_fetch_registry", fetch_args(url("to-http/recipes.json")))
                    .starts_with("Fetch failed: "));
    // Here the answer has begun and its body fails, which has a message of its own, apart from a
    // failed fetch.
    EXPECT_TRUE(rejected("recipe_fetch_registry", fetch_args(url("broken/10")))
                    .starts_with("Registry read failed: "));
    // The log has no plain request for the feed, so the redirect from https to http was refused
    // without being tried.
    EXPECT_EQ(peer_.requests().find("http /recipes.json"), std::string::npos);
}

TEST_F(RecipeRegistryCommands, PlainHttpFeedFromThisComputer) {
    serve("recipes.json", "[]");
    EXPECT_EQ(json::serialize(ok("recipe_fetch_registry", fetch_args(peer_.plain_base() + "/recipes.json"))),
              "[]");
    // Shows that the log does record plain requests in this form, which gives the opposite check
    // in FetchFaults its meaning.
    EXPECT_NE(peer_.requests().find("http /recipes.json"), std::string::npos);
    // A script is never fetched over plain http, whatever the feed says.
    EXPECT_EQ(rejected("recipe_install", install_args("a", peer_.plain_base() + "/a.sh", "00")),
              "Recipe url must be https");
}

TEST_F(RecipeRegistryCommands, InstallRefusalsWriteNothing) {
    const std::string good = recipe_text("good");
    serve("good.sh", good);
    serve("other.sh", recipe_text("other"));
    serve("latin1.sh", recipe_text("latin1", "echo caf\xE9\n"));
    serve("header.sh", "# @quorv-recipe\n# id: header\n");
    // The script is an opened shell comment, so the filler added next stays part of that comment.
    std::string big = recipe_text("big", "# ");
    // One byte over the cap of 524288. The text so far is 83 bytes, so 524205 x's and the newline
    // bring it to 524289.
    big += std::string(524289 - big.size() - 1, 'x') + "\n";
    serve("big.sh", big);
    struct Case {
        std::string args;
        std::string message;
    };
    // Each entry breaks one rule: a capital letter in the id, a plain http address, https with a
    // single slash, and a digest of blanks, which counts as none.
    const Case entry_cases[] = {
        {install_args("Bad", url("good.sh"), sha256_hex(good)), "Invalid recipe id 'Bad'"},
        {install_args("good", "http://127.0.0.1/good.sh", sha256_hex(good)), "Recipe url must be https"},
        {install_args("good", "https:/", sha256_hex(good)), "Recipe url must be https"},
        {install_args("good", url("good.sh"), "   "),
         "Registry entry has no sha256 \u2014 refusing to install"},
    };
    for (const Case& c : entry_cases) EXPECT_EQ(rejected("recipe_install", c.args), c.message) << c.args;
    // The refusals of the entry itself come before any request.
    EXPECT_EQ(peer_.requests(), "");
    // Apart from the 404 and the mismatch itself, the digests here are the true ones of the served
    // bytes. Each of those files therefore passes the SHA-256 check, and the refusal comes from
    // the rule its case is about. The Latin-1 recipe shows that the digest is taken over the raw
    // bytes, before they are read as UTF-8.
    const Case cases[] = {
        {install_args("good", url("status/404"), sha256_hex("")), "Download returned HTTP 404 Not Found"},
        {install_args("good", url("good.sh"), std::string(64, '0')),
         "SHA-256 mismatch (expected " + std::string(64, '0') + ", got " + sha256_hex(good) + ")"},
        {install_args("big", url("big.sh"), sha256_hex(big)), "Recipe too large (524289 bytes, cap 524288)"},
        {install_args("latin1", url("latin1.sh"), sha256_hex(recipe_text("latin1", "echo caf\xE9\n"))),
         "Recipe is not valid UTF-8"},
        {install_args("header", url("header.sh"), sha256_hex("# @quorv-recipe\n# id: header\n")),
         "Recipe header is never closed with `# @end`"},
        {install_args("good", url("other.sh"), sha256_hex(recipe_text("other"))),
         "Recipe declares id 'other' but the registry lists 'good'"},
    };
    for (const Case& c : cases) EXPECT_EQ(rejected("recipe_install", c.args), c.message) << c.args;
    EXPECT_TRUE(rejected("recipe_install", install_args("good", url("redirect/11/good.sh"), sha256_hex(good)))
                    .starts_with("Download failed: "));
    EXPECT_TRUE(rejected("recipe_install", install_args("good", url("to-http/good.sh"), sha256_hex(good)))
                    .starts_with("Download failed: "));
    // Fails while the body is being read, hence the other message.
    EXPECT_TRUE(rejected("recipe_install", install_args("good", url("broken/10"), sha256_hex(good)))
                    .starts_with("Download read failed: "));
    // Checked after the refusals above, so a single one of them writing a file would show here.
    EXPECT_FALSE(std::filesystem::exists(recipes()));
    // Without an entry the call is refused for its arguments, and the message names the missing
    // key.
    EXPECT_EQ(rejected("recipe_install", R"({})"),
              "invalid args `entry` for command `recipe_install`: command recipe_install missing required "
              "key entry");
}

TEST_F(RecipeRegistryCommands, InstallStoresTheRecipeAndItsOrigin) {
    // Exactly at the cap, declaring benign while it deletes: installed, and understated.
    std::string script = "rm -rf /srv/cache\n# ";
    // The text is 105 bytes, so 524182 x's and a newline make exactly 524288: the cap itself is
    // allowed.
    std::string text = recipe_text("cache", script);
    text += std::string(524288 - text.size() - 1, 'x') + "\n";
    ASSERT_EQ(text.size(), 524288u);
    serve("cache.sh", text);
    std::string upper = sha256_hex(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A local recipe of that id is replaced.
    ok("recipe_save", json::serialize(json::object{{"source", recipe_text("cache", "echo local\n")}}));

    // Blanks around the digest and capital letters in it are accepted.
    const std::string args = install_args("cache", url("cache.sh"), "  " + upper + " ");
    const json::value installed = ok("recipe_install", args);
    // The origin holds the digest in lower case and without blanks, not as the entry spelled it.
    const std::string origin =
        R"({"kind":"registry","repo":"quorv-tests/recipes","sha256":")" + sha256_hex(text) + R"("})";
    EXPECT_EQ(json::serialize(installed.at("origin")), origin);
    // The header says benign and the script runs rm -rf, so the analysis rates it destructive and
    // marks the header as understated.
    EXPECT_TRUE(installed.at("analysis").at("understated").as_bool());
    EXPECT_EQ(std::string(installed.at("analysis").at("danger").as_string()), "destructive");
    // Byte for byte the served text, so the local recipe saved under this id is gone.
    EXPECT_EQ(test::read_file(recipes() / "cache.sh"), text);
    // Read back by another command, which shows that the origin was kept and not just part of the
    // install's answer.
    EXPECT_EQ(json::serialize(ok("recipe_get", R"({"id":"cache"})").at("origin")), origin);
    // Twice: one recipe.
    ok("recipe_install", args);
    const json::value listed = ok("recipe_list");
    // One local save and two installs of the same id leave a single recipe.
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(json::serialize(listed.at(0).at("origin")), origin);
}

}  // namespace
}  // namespace quorv::recipe

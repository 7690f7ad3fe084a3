// The marketplace commands through the dispatcher, against a plug-in registry served over TLS on
// 127.0.0.1 whose throwaway CA the marketplace is given (and the same site over plain http): the
// registry address and its stored copy, the feed's faults, every refusal of an install (none of
// which leaves anything in the plug-ins folder), what an install leaves, registers and stores, an
// update of a running plug-in, uninstall.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "crypto/secret_bytes.hpp"
#include "ipc/marketplace/slot.hpp"
#include "ipc/plugin/slot.hpp"
#include "plugin/marketplace.hpp"
#include "registry_peer.hpp"
#include "settings/settings.hpp"
#include "state/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/test_app.hpp"
#include "support/unlocked_vault.hpp"

namespace quorv::plugin {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using testing::sha256_hex;

// Each test gets a fresh object of this fixture and so its own app, while the static registry peer
// lives for the whole suite. Files served and requests logged by one test are therefore still
// there for the next. A test usually serves its files first, then drives the app by command
// through ok() or rejected(), and finally looks at the answer, the plug-ins folder or the log.
class Marketplace : public ::testing::Test, public test::TestApp {
  protected:
    // One registry for the whole program.
    static void SetUpTestSuite() {
        // The home comes first because the peer's folder lies inside it.
        peer_home_ = std::make_unique<test::TempHome>();
        peer_ = std::make_unique<testing::RegistryPeer>(peer_home_->root() / "registry");
    }
    static void TearDownTestSuite() {
        // Reverse order of the set-up: the peer goes while its folder still exists.
        peer_.reset();
        peer_home_.reset();
    }

    // The registry address is held in two places, and both are pointed at the peer. The slot's
    // options carry the default that a reset returns to and the CA for TLS, while
    // plugin_registry_url is the address in use. Setting only one would let a fetch or a reset go
    // elsewhere.
    Marketplace() {
        // A constructor cannot hold a fatal gtest assertion, so it only leaves early here. SetUp
        // then reports the peer that did not start.
        if (!peer_->started()) return;
        ipc::marketplace_cmd::MarketplaceSlot& slot = state->slot<ipc::marketplace_cmd::MarketplaceSlot>();
        slot.replace(MarketplaceOptions{.default_url = url("feed.json"), .extra_ca_file = peer_->ca()});
        state->plugin_registry_url = std::make_shared<runtime::RwLock<std::string>>(url("feed.json"));
    }
    void SetUp() override {
        // Fatal assertions work here because SetUp returns void, and a failure in it keeps the
        // test body from running.
        ASSERT_TRUE(peer_->started());
        ASSERT_FALSE(testing::test_archives().empty());
    }

    // Expects the command to resolve and answers its parsed result. The check is not fatal, since
    // the function returns a value: after a failure the test goes on with whatever JSON the
    // rejection carried.
    json::value ok(const std::string& command, const json::object& args = {}) {
        auto answer = shell->call(command, json::serialize(args));
        EXPECT_TRUE(answer.resolved) << command << " " << json::serialize(args) << ": " << answer.json;
        return json::parse(answer.json);
    }
    // The counterpart of ok(). An error that is a JSON string comes back without its quotes, so
    // tests can compare plain text; an error of another shape comes back as its raw JSON.
    std::string rejected(const std::string& command, const json::object& args = {}) {
        auto answer = shell->call(command, json::serialize(args));
        EXPECT_FALSE(answer.resolved) << command << " " << json::serialize(args) << ": " << answer.json;
        auto v = json::parse(answer.json);
        return v.is_string() ? std::string(v.as_string()) : answer.json;
    }
    // A file written under the peer's site is fetched at url(path). It stays served for later
    // tests of the suite, so a test with different contents should use its own name or write the
    // file again.
    static void serve(const std::string& path, const std::string& bytes) {
        test::write_file(peer_->site() / path, bytes);
    }
    static std::string url(const std::string& path) { return peer_->base() + "/" + path; }
    // Serves the test archive `name` and answers its digest.
    static std::string serve_archive(const std::string& name) {
        // The digest is taken from the very bytes served, so a digest mismatch can only come from
        // a test that passes another digest on purpose.
        const std::string bytes = test::read_file(testing::test_archives() / (name + ".zip"));
        serve(name + ".zip", bytes);
        return sha256_hex(bytes);
    }
    // Builds an entry with just the five keys that have no default. The last two parameters are
    // both strings, so the compiler will not notice if address and digest change places.
    static json::object entry(const std::string& id, const std::string& download, const std::string& sha256) {
        return json::object{
            {"id", id}, {"name", "N"}, {"version", "1"}, {"downloadUrl", download}, {"sha256", sha256}};
    }
    json::object install_args(const json::object& e) { return json::object{{"entry", e}}; }
    // Goes through marketplace_set_url, so an address without an http(s) prefix fails inside ok()
    // before anything is fetched. The "resolved: " prefix keeps an unexpected success from being
    // taken for an error message. The address stays set after the call.
    std::string fetch_from(const std::string& address) {
        ok("marketplace_set_url", {{"url", address}});
        auto answer = shell->call("marketplace_fetch");
        return answer.resolved ? "resolved: " + answer.json
                               : std::string(json::parse(answer.json).as_string());
    }
    fs::path plugins() { return fs::path(std::string(ok("plugin_get_dir").as_string())); }
    // Lists folders as well as files, with names that start with a dot included, so a forgotten
    // staging folder shows up. A plug-ins folder that does not exist gives the same empty set as
    // an empty one.
    std::set<std::string> plugins_tree() {
        std::set<std::string> out;
        if (!fs::exists(plugins())) return out;
        for (const auto& e : fs::recursive_directory_iterator(plugins()))
            out.insert(fs::relative(e.path(), plugins()).string());
        return out;
    }
    void unlock() { test::unlock_with_random_keys(*state, shell->runtime()); }

    static inline std::unique_ptr<test::TempHome> peer_home_;
    static inline std::unique_ptr<testing::RegistryPeer> peer_;
};

TEST_F(Marketplace, RegistryAddressWhileLocked) {
    EXPECT_EQ(ok("marketplace_get_url"), json::value(url("feed.json")));
    // The prefix test takes the text as it stands: upper case is not folded and a leading space is
    // not trimmed.
    for (const char* bad : {"HTTPS://127.0.0.1/feed.json", " https://127.0.0.1/", "ftp://127.0.0.1/", ""})
        EXPECT_EQ(rejected("marketplace_set_url", {{"url", bad}}), "Marketplace URL must be http(s)") << bad;
    EXPECT_EQ(ok("marketplace_get_url"), json::value(url("feed.json")));
    // Only the prefix counts when an address is set, so one without a host is accepted here. The
    // fetch is what refuses it, as the last case of FetchFaults shows.
    EXPECT_TRUE(ok("marketplace_set_url", {{"url", "http://"}}).is_null());
    EXPECT_EQ(ok("marketplace_get_url"), json::value("http://"));
    // Nothing could be stored or read: the address in memory stays.
    EXPECT_EQ(ok("marketplace_load_url"), json::value("http://"));
    // The reset goes back to the default in the slot's options, which the constructor set to the
    // peer's feed.
    EXPECT_TRUE(ok("marketplace_reset_url").is_null());
    EXPECT_EQ(ok("marketplace_get_url"), json::value(url("feed.json")));
}

TEST_F(Marketplace, RegistryAddressStored) {
    unlock();
    auto& log = test::LogCapture::get("info");
    log.clear();
    // With the vault open but no address stored yet, loading answers the one in memory.
    EXPECT_EQ(ok("marketplace_load_url"), json::value(url("feed.json")));
    // Nothing is fetched in this test, so the address need not be reachable. It only has to differ
    // from the default.
    ok("marketplace_set_url", {{"url", "https://127.0.0.1:1/stored.json"}});
    EXPECT_EQ(log.count("Persisted marketplace registry URL"), 1u);
    // Another run: the default in memory until the page loads the stored address.
    auto set_memory = [this](std::string value) {
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // keeps its parameters in its own frame but not the captures of its lambda.
        shell->runtime().block_on([](state::AppState& s, std::string v) -> boost::asio::awaitable<void> {
            auto guard = co_await s.plugin_registry_url->write();
            *guard = std::move(v);
        }(*state, std::move(value)));
    };
    // Writes the memory directly. The command would overwrite the stored copy as well, and the
    // load below would then prove nothing.
    set_memory(url("feed.json"));
    EXPECT_EQ(ok("marketplace_load_url"), json::value("https://127.0.0.1:1/stored.json"));
    EXPECT_EQ(ok("marketplace_get_url"), json::value("https://127.0.0.1:1/stored.json"));
    // A reset forgets the stored address too.
    ok("marketplace_reset_url");
    EXPECT_EQ(ok("marketplace_get_url"), json::value(url("feed.json")));
    // Loading once more shows that the stored copy is gone: had only the memory been reset, this
    // would bring back the stored address.
    EXPECT_EQ(ok("marketplace_load_url"), json::value(url("feed.json")));
    // A stored value that is no http(s) address is refused with a warning.
    shell->runtime().block_on([](state::AppState& s) -> boost::asio::awaitable<void> {
        // The value is put into the vault directly because marketplace_set_url would refuse it.
        // The guard lives to the end of the coroutine, so the vault stays locked for this writer
        // until the setting is stored.
        auto vault = co_await s.vault_lock->lock();
        auto storing =
            settings::set_setting(vault->manager, "marketplace_url", crypto::SecretBytes::copy_of("ftp://x"));
        (void)co_await std::move(storing);
    }(*state));
    // Cleared so that the count below covers only the load that follows.
    log.clear();
    EXPECT_EQ(ok("marketplace_load_url"), json::value(url("feed.json")));
    EXPECT_EQ(log.count("Persisted marketplace URL rejected, keeping current value"), 1u);
}

TEST_F(Marketplace, FetchTheFeed) {
    const std::string e =
        R"({"id":"a","name":"A","version":"1","downloadUrl":"https://x/a.zip","sha256":"00",)"
        R"("more":{"x":1},"permissions":["notify"]})";
    // The same entry twice: the fetch must list both rather than merge them by id.
    serve("feed.json", "[" + e + "," + e + "]\n");
    const json::value listed = ok("marketplace_fetch");
    ASSERT_EQ(listed.as_array().size(), 2u);
    // Compared as text, because the order of the keys and the absence of "more" are part of what
    // is checked.
    EXPECT_EQ(json::serialize(listed.as_array()[0]),
              R"({"id":"a","name":"A","version":"1","description":"","author":"","repo":"","keywords":[],)"
              R"("downloadUrl":"https://x/a.zip","sha256":"00","permissions":["notify"]})");
    // Ten redirects are followed; a feed over plain http is read from this computer.
    EXPECT_EQ(fetch_from(url("redirect/10/feed.json")), "resolved: " + json::serialize(listed));
    EXPECT_EQ(fetch_from(peer_->plain_base() + "/feed.json"), "resolved: " + json::serialize(listed));
    // White space around and inside the array, line breaks included, is still an empty feed and no
    // error.
    serve("empty.json", " [ ]\r\n\t");
    EXPECT_EQ(fetch_from(url("empty.json")), "resolved: []");
}

TEST_F(Marketplace, FetchFaults) {
    // The object is 14 characters long, so the "column 14" expected below is its closing brace.
    serve("object.json", R"({"plugins":[]})");
    serve("trailing.json", "[]x");
    serve("missing.json",
          "[\n  {\"id\": \"a\", \"name\": \"A\", \"version\": \"1\", \"downloadUrl\": \"u\"}\n]");
    struct Case {
        std::string address;
        std::string message;  // the whole message, or its beginning when it ends in ": "
    };
    const std::string plain =
        "A registry over plain http is read only from this computer: use an https address";
    // Several cases sit just past a limit: 11 redirects where FetchTheFeed passes with 10, and
    // 16777217 bytes where the cap is 16 * 1024 * 1024 = 16777216. The host that merely begins
    // with the loopback digits shows that the whole name decides whether it is this computer.
    const Case cases[] = {
        {url("status/404"), "Registry returned HTTP 404 Not Found"},
        {url("status/524"), "Registry returned HTTP 524 <unknown status code>"},
        {url("object.json"),
         "Invalid registry JSON: invalid type: map, expected a sequence at line 1 column 14"},
        {url("trailing.json"), "Invalid registry JSON: "},
        {url("missing.json"), "Invalid registry JSON: missing field `sha256` at line 2 column 62"},
        {url("to-http/redirected.json"), "Fetch failed: "},
        {url("redirect/11/feed.json"), "Fetch failed: "},
        {url("broken/10"), "Read failed: "},
        {url("oversize/16777217"), "Registry too large (16777217 bytes, cap 16777216)"},
        {"https://127.0.0.1:1/feed.json", "Fetch failed: "},
        {"http://192.0.2.1/feed.json", plain},
        {"http://127.0.0.1.example.org/feed.json", plain},
        {"http://", plain},
    };
    // Each address replaces the one before it, so the cases do not depend on their order.
    for (const Case& c : cases) {
        const std::string got = fetch_from(c.address);
        if (c.message.ends_with(": "))
            EXPECT_TRUE(got.starts_with(c.message)) << c.address << ": " << got;
        else
            EXPECT_EQ(got, c.message) << c.address;
    }
    // The table checks only the beginning of this message; here the cause must be named too.
    EXPECT_TRUE(fetch_from(url("trailing.json")).find("trailing") != std::string::npos);
    // The redirect to plain http was never followed.
    EXPECT_EQ(test::read_file(peer_home_->root() / "registry/requests.log").find("http /redirected.json"),
              std::string::npos);
}

// Each entry is meant to have one fault, with everything else valid, so that the message shows
// which check refused it. A blank digest counts as missing, while a "sha256:" prefix is not
// stripped and ends as a mismatch.
TEST_F(Marketplace, InstallRefusalsLeaveNothing) {
    const std::string good = serve_archive("good");
    std::string zeros;
    // As many zero bytes as the cap allows. Their digest must match the body the peer sends for
    // that size, or the last case of the table would stop at a digest mismatch and never reach
    // "Bad zip: ". The sizes in the table are written out, so they must follow if the constant
    // changes.
    zeros.resize(kMaxPluginArchiveBytes, '\0');
    struct Case {
        json::object entry;
        std::string message;  // the whole message, or its beginning when it ends in ": "
    };
    std::vector<Case> cases = {
        {entry("my.plugin", url("good.zip"), good), "Invalid plugin id 'my.plugin'"},
        {entry("../x", url("good.zip"), good), "Invalid plugin id '../x'"},
        {entry("a/b", url("good.zip"), good), "Invalid plugin id 'a/b'"},
        {entry("a\\b", url("good.zip"), good), "Invalid plugin id 'a\\b'"},
        {entry("", url("good.zip"), good), "Invalid plugin id ''"},
        {entry("demo", url("good.zip"), "   \n"), "Registry entry missing sha256 \u2014 refusing to install"},
        {entry("demo", url("good.zip"), "sha256:" + good),
         "SHA-256 mismatch (expected sha256:" + good + ", got " + good + ")"},
        {entry("demo", url("status/403"), good), "Download returned HTTP 403 Forbidden"},
        {entry("demo", "https://127.0.0.1:1/good.zip", good), "Download failed: "},
        {entry("demo", url("broken/10"), good), "Download read failed: "},
        {entry("demo", url("oversize/16777217"), good),
         "Plugin archive too large (16777217 bytes, cap 16777216)"},
        {entry("demo", url("unsized/16777217"), good),
         "Plugin archive too large (16777217 bytes, cap 16777216)"},
        // Exactly the cap is accepted (and then is no archive).
        {entry("demo", url("oversize/16777216"), sha256_hex(zeros)), "Bad zip: "},
    };
    // These archives are served with their true digests, so they pass the download and digest
    // checks and are refused for what they contain. Their messages are filled in below.
    for (const char* name : {"nested", "link", "dotdot", "bomb", "crc", "many"}) {
        const std::string digest = serve_archive(name);
        cases.push_back({entry("demo", url(std::string(name) + ".zip"), digest), ""});
    }
    // The messages are matched by position from the end: with six names added, size() - 6 is
    // "nested" and size() - 1 is "many". A name added to or moved in the loop shifts them all. A
    // message left empty is compared whole, so it fails against any real error text.
    cases[cases.size() - 6].message = "Archive does not contain plugin.toml at the root";
    cases[cases.size() - 5].message =
        "Archive contains a symbolic link (\"harmless\") \u2014 refusing to extract";
    cases[cases.size() - 4].message = "Unsafe path in archive: \"../evil.lua\"";
    cases[cases.size() - 3].message = "The archive unpacks to more than 64 MiB";
    cases[cases.size() - 2].message = "Cannot read entry: ";
    cases[cases.size() - 1].message = "The archive holds more than 10000 entries";
    for (const Case& c : cases) {
        const std::string got = rejected("marketplace_install", install_args(c.entry));
        if (c.message.ends_with(": "))
            EXPECT_TRUE(got.starts_with(c.message)) << json::serialize(c.entry) << ": " << got;
        else
            EXPECT_EQ(got, c.message) << json::serialize(c.entry);
        // Checked after each case rather than once at the end, so a leftover is reported with the
        // entry that caused it.
        EXPECT_EQ(plugins_tree(), std::set<std::string>{}) << json::serialize(c.entry);
    }
    // An id that is refused is never downloaded for.
    EXPECT_EQ(test::read_file(peer_home_->root() / "registry/requests.log").find("my.plugin"),
              std::string::npos);
    // An argument without a required key is refused while the arguments are read.
    json::object no_digest = entry("demo", url("good.zip"), good);
    // Unlike the blank digest above, which reaches the command's own check, a key that is not
    // there stops the call earlier, and the message has to name both the argument and the key.
    no_digest.erase("sha256");
    const std::string missing = rejected("marketplace_install", install_args(no_digest));
    EXPECT_NE(missing.find("entry"), std::string::npos) << missing;
    EXPECT_NE(missing.find("sha256"), std::string::npos) << missing;
    EXPECT_EQ(plugins_tree(), std::set<std::string>{});
}

TEST_F(Marketplace, InstallReplaceAndUninstall) {
    const std::string good = serve_archive("good");
    // An upper-case digest with a trailing line feed is the same digest; keys beyond the ten are ignored.
    std::string upper = good;
    // std::toupper is undefined for a negative char, hence the cast to unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    json::object e = entry("demo", url("good.zip"), upper + "\n");
    e["extra"] = json::parse("[1, 2]");
    // This test never unlocks the vault: installing works without it.
    const json::value info = ok("marketplace_install", install_args(e));
    EXPECT_EQ(json::serialize(info.at("status")), R"({"status":"Disabled"})");
    EXPECT_EQ(json::serialize(info.at("grantedPermissions")), "[]");
    EXPECT_EQ(info.at("manifest").at("id"), json::value("demo"));
    EXPECT_EQ(plugins_tree(), (std::set<std::string>{"demo", "demo/plugin.toml", "demo/main.lua", "demo/lib",
                                                     "demo/lib/util.lua", "demo/deep", "demo/deep/er",
                                                     "demo/deep/er/x.lua"}));
    // The files alone would not show that the plug-in was registered; the list does.
    const json::value listed = ok("plugin_list");
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(json::serialize(listed.at(0).at("status")), R"({"status":"Disabled"})");

    // A second version replaces the whole folder.
    ok("marketplace_install", install_args(entry("demo", url("good2.zip"), serve_archive("good2"))));
    // The lib and deep folders of the first archive are gone, so the new version was not unpacked
    // over the old one.
    EXPECT_EQ(plugins_tree(), (std::set<std::string>{"demo", "demo/plugin.toml", "demo/main.lua"}));
    // A failed install leaves the earlier one alone.
    rejected("marketplace_install", install_args(entry("demo", url("nested.zip"), serve_archive("nested"))));
    EXPECT_EQ(plugins_tree(), (std::set<std::string>{"demo", "demo/plugin.toml", "demo/main.lua"}));
    // A staging folder left by an earlier run is replaced.
    fs::create_directories(plugins() / ".demo.installing" / "old");
    // The planted folder has the name of demo's staging folder. Afterwards neither it nor its
    // "old" may remain, and "old" must not have ended up inside demo.
    ok("marketplace_install", install_args(entry("demo", url("good2.zip"), serve_archive("good2"))));
    EXPECT_EQ(plugins_tree(), (std::set<std::string>{"demo", "demo/plugin.toml", "demo/main.lua"}));

    // The archive's manifest must name the entry's id and be readable, before anything is
    // replaced: a refused update leaves the working install.
    EXPECT_EQ(rejected("marketplace_install",
                       install_args(entry("x1", url("other_id.zip"), serve_archive("other_id")))),
              "The plugin.toml in 'x1' names the id 'other'");
    // The same archive as for x1, but now over an existing install, which must survive the
    // refusal.
    EXPECT_EQ(rejected("marketplace_install",
                       install_args(entry("demo", url("other_id.zip"), serve_archive("other_id")))),
              "The plugin.toml in 'demo' names the id 'other'");
    const std::string bad_toml = rejected(
        "marketplace_install", install_args(entry("demo", url("bad_toml.zip"), serve_archive("bad_toml"))));
    EXPECT_TRUE(bad_toml.starts_with("Invalid plugin.toml in the archive: ")) << bad_toml;
    EXPECT_EQ(plugins_tree(), (std::set<std::string>{"demo", "demo/plugin.toml", "demo/main.lua"}));
    // The names alone could match a half-replaced folder; the content shows that it is still the
    // second version.
    EXPECT_EQ(test::read_file(plugins() / "demo" / "main.lua"), "-- two\n");

    EXPECT_TRUE(ok("marketplace_uninstall", {{"pluginId", "demo"}}).is_null());
    EXPECT_FALSE(fs::exists(plugins() / "demo"));
    const json::value after = ok("plugin_list");
    for (const json::value& p : after.as_array()) EXPECT_NE(p.at("manifest").at("id"), json::value("demo"));
    // Removing a plug-in that is not there resolves, so an uninstall can be repeated.
    EXPECT_TRUE(ok("marketplace_uninstall", {{"pluginId", "never-installed"}}).is_null());
    // Uninstall checks the id as install does, before it becomes part of a path to delete.
    EXPECT_EQ(rejected("marketplace_uninstall", {{"pluginId", "../x"}}), "Invalid plugin id '../x'");
    // The install of x1 was refused above, so there is nothing to remove and the folder ends up
    // empty.
    EXPECT_TRUE(ok("marketplace_uninstall", {{"pluginId", "x1"}}).is_null());
    EXPECT_EQ(plugins_tree(), std::set<std::string>{});
    // Only "not there" is nothing to remove: a name the system cannot look up is an error.
    const std::string too_long = rejected("marketplace_uninstall", {{"pluginId", std::string(300, 'x')}});
    EXPECT_TRUE(too_long.starts_with("Cannot remove plugin: ")) << too_long;
}

// What the vault keeps of an installed plug-in: it is stored switched off with nothing granted,
// whatever was stored before, and its record goes with an uninstall.
TEST_F(Marketplace, InstallStoresItSwitchedOffAndUninstallForgetsIt) {
    // The configuration of a plug-in is kept in the vault, so it must be open before the first
    // install.
    unlock();
    const std::string off = R"({"id":"demo","enabled":false,"grantedPermissions":[],"versionAtGrant":null})";
    ok("marketplace_install", install_args(entry("demo", url("good.zip"), serve_archive("good"))));
    EXPECT_EQ(json::serialize(ok("plugin_get_config", {{"pluginId", "demo"}})), off);
    // Stands for a user who switched the plug-in on and granted a permission; the install that
    // follows must undo both.
    json::object granted{{"id", "demo"},
                         {"enabled", true},
                         {"grantedPermissions", json::array{"notify"}},
                         {"versionAtGrant", "2.0.0"}};
    ok("plugin_set_config", {{"config", granted}});
    ok("marketplace_install", install_args(entry("demo", url("good2.zip"), serve_archive("good2"))));
    EXPECT_EQ(json::serialize(ok("plugin_get_config", {{"pluginId", "demo"}})), off);

    ok("plugin_set_config", {{"config", granted}});
    EXPECT_TRUE(ok("marketplace_uninstall", {{"pluginId", "demo"}}).is_null());
    // Null means that the record itself is gone, not merely switched off.
    EXPECT_TRUE(ok("plugin_get_config", {{"pluginId", "demo"}}).is_null());
    // A reinstall of the same version starts switched off with nothing granted.
    const json::value info =
        ok("marketplace_install", install_args(entry("demo", url("good2.zip"), serve_archive("good2"))));
    // Had the old grant survived the uninstall, it would come back here, since the same archive is
    // installed again.
    EXPECT_EQ(json::serialize(info.at("status")), R"({"status":"Disabled"})");
    EXPECT_EQ(json::serialize(info.at("grantedPermissions")), "[]");
    EXPECT_EQ(json::serialize(ok("plugin_get_config", {{"pluginId", "demo"}})), off);
}

// An update of a running plug-in stops it as an unload does (its on_unload runs, its hooks go)
// before its files are replaced.
TEST_F(Marketplace, UpdatingARunningPluginUnloadsItFirst) {
    // Loading needs the stored configuration to say enabled, so the vault is opened and the
    // plug-in switched on between install and load.
    unlock();
    ok("marketplace_install", install_args(entry("demo", url("hooked.zip"), serve_archive("hooked"))));
    ok("plugin_set_config",
       {{"config", json::object{{"id", "demo"}, {"enabled", true}, {"grantedPermissions", json::array{}}}}});
    const json::value running = ok("plugin_load", {{"pluginId", "demo"}});
    // Fatal, because without a running plug-in the checks on unloading would mean nothing.
    ASSERT_EQ(json::serialize(running.at("status")), R"({"status":"Running"})");
    // Counts how often "demo" stands in the subscriber lists of all hooks together, holding the
    // manager's lock while it reads them.
    auto subscribed = [this] {
        return shell->runtime().block_on([](state::AppState& s) -> boost::asio::awaitable<std::size_t> {
            auto guard = co_await s.slot<ipc::plugin_cmd::PluginSlot>().manager->lock();
            std::size_t n = 0;
            for (const auto& [hook, ids] : guard->subscriptions()) n += std::ranges::count(ids, "demo");
            co_return n;
        }(*state));
    };
    // One subscription must exist before the update, or the zero at the end would prove nothing.
    ASSERT_EQ(subscribed(), 1u);
    auto& log = test::LogCapture::get("info");
    // Cleared after the load, so the "unloading" line counted below can only come from the update.
    log.clear();
    const json::value info =
        ok("marketplace_install", install_args(entry("demo", url("good2.zip"), serve_archive("good2"))));
    EXPECT_EQ(json::serialize(info.at("status")), R"({"status":"Disabled"})");
    EXPECT_EQ(log.count("[plugin] demo unloading"), 1u);
    EXPECT_EQ(subscribed(), 0u);
}

TEST_F(Marketplace, OneCommandPerPluginAtATime) {
    const std::string good = serve_archive("good");
    {
        // An install of "demo" is under way.
        auto claim = state->slot<ipc::marketplace_cmd::MarketplaceSlot>().claim("demo");
        // The claim is held until the end of this block, and its destruction gives the id free
        // again. That is why the install after the block succeeds.
        ASSERT_TRUE(claim);
        const std::string busy = "Plugin 'demo' is being installed or removed already";
        EXPECT_EQ(rejected("marketplace_install", install_args(entry("demo", url("good.zip"), good))), busy);
        EXPECT_EQ(rejected("marketplace_uninstall", {{"pluginId", "demo"}}), busy);
        // The refused install must not have created even a staging folder.
        EXPECT_EQ(plugins_tree(), std::set<std::string>{});
        // Other ids go on (this one is downloaded and unpacked, and then refused: its manifest
        // names another id).
        EXPECT_EQ(rejected("marketplace_install", install_args(entry("second", url("good.zip"), good))),
                  "The plugin.toml in 'second' names the id 'demo'");
        EXPECT_EQ(plugins_tree(), std::set<std::string>{});
    }
    // The same install that was refused as busy now goes through, so neither the refusals nor the
    // released claim left the id blocked.
    ok("marketplace_install", install_args(entry("demo", url("good.zip"), good)));
    EXPECT_TRUE(fs::is_regular_file(plugins() / "demo" / "plugin.toml"));
}

}  // namespace
}  // namespace quorv::plugin

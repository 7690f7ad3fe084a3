// The sharing configuration commands through the dispatcher on a real vault: the list rules, the
// two stored settings, the load with its fall-backs, and what a locked vault changes.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <future>
#include <optional>

#include "fixture.hpp"
#include "share/ice.hpp"
#include "support/log_capture.hpp"

namespace quorv::settings::testing {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Compared as text, so blanks and member order must match the serializer's compact output exactly.
const std::string kDefaults =
    R"([{"urls":["stun:stun.l.google.com:19302"]},{"urls":["stun:stun.cloudflare.com:3478"]}])";

// The list is spliced in as raw JSON and not escaped, so a test controls its exact shape. It has
// to be valid JSON itself.
std::string servers_arg(const std::string& list) {
    return R"({"servers":)" + list + "}";
}

// Builds the expected answer in the order the commands write it: config(false, "[]") is
// {"enabled":false,"iceServers":[]}.
std::string config(bool enabled, const std::string& list) {
    return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"iceServers":)" + list + "}";
}

// One server over the cap of 8, each of them valid by itself, so the count is the reason for the
// refusal.
constexpr const char* kNine =
    R"([{"urls":["stun:s0"]},{"urls":["stun:s1"]},{"urls":["stun:s2"]},{"urls":["stun:s3"]},{"urls":["stun:s4"]},)"
    R"({"urls":["stun:s5"]},{"urls":["stun:s6"]},{"urls":["stun:s7"]},{"urls":["stun:s8"]}])";

// Also nine valid servers, but used as stored text, where the cap is checked at load. The comma is
// left out before the first entry.
std::string nine_servers() {
    std::string list = "[";
    for (int i = 0; i < 9; ++i)
        list += std::string(i ? "," : "") + R"({"urls":["stun:s)" + std::to_string(i) + R"(.example"]})";
    return list + "]";
}

class ShareCommands : public SettingsApp {
  public:
    // Turns the answer into compact text, so a comparison also covers the order of members and
    // servers.
    std::string call_json(const std::string& command, const std::string& args = "{}") {
        return boost::json::serialize(ok(command, args));
    }
    std::string stored(const std::string& key) {
        json value = ok("settings_get", key_arg(key));
        return value.is_string() ? std::string(value.get_string()) : "<none>";
    }
};

// There is no first_run here, so the answers come from the initial state without an identity.
TEST_F(ShareCommands, AFreshStartIsOffWithTheDefaults) {
    EXPECT_EQ(call_json("share_get_config"), config(false, kDefaults));
    // Loading while locked reads nothing.
    EXPECT_EQ(call_json("share_load"), config(false, kDefaults));
}

struct ListCase {
    const char* given;
    const char* expected;  // the installed list, or the refusal
};

TEST_F(ShareCommands, AcceptedListsAreNormalisedInstalledAndStoredCompact) {
    first_run();
    // What normalising does, by case: URLs are trimmed but keep their letter case, blank URLs are
    // dropped, and a blank or null username or credential is left out. A server may be given as an
    // array of urls, username and credential. Repeated URLs stay and unknown members go. The last
    // case has 8 servers, the most allowed.
    const ListCase cases[] = {
        ListCase{"[]", "[]"},
        ListCase{R"([{"urls":["  STUN:stun.example.org:3478  "]}])",
                 R"([{"urls":["STUN:stun.example.org:3478"]}])"},
        // Unicode white space (no-break space, ideographic space, line separator) is trimmed too.
        ListCase{"[{\"urls\":[\"\u00a0stun:a.example:3478\u3000\", \"\u2028\"]}]",
                 R"([{"urls":["stun:a.example:3478"]}])"},
        ListCase{R"([{"urls":["turn:relay.example:3478?transport=tcp"],"username":" u ","credential":"c"}])",
                 R"([{"urls":["turn:relay.example:3478?transport=tcp"],"username":"u","credential":"c"}])"},
        ListCase{R"([{"urls":["stun:s.example"],"username":"only-user","credential":null}])",
                 R"([{"urls":["stun:s.example"],"username":"only-user"}])"},
        ListCase{
            R"([{"urls":["", "  ", "stuns:b.example:5349", "stun:b.example"],"username":"  ","credential":"x"}])",
            R"([{"urls":["stuns:b.example:5349","stun:b.example"],"credential":"x"}])"},
        ListCase{
            R"([[["turns:t.example:5349"],"u","p"],{"urls":["stun:a","stun:a"],"extra":1}])",
            R"([{"urls":["turns:t.example:5349"],"username":"u","credential":"p"},{"urls":["stun:a","stun:a"]}])"},
        ListCase{R"([{"urls":["stun:1"]},{"urls":["stun:2"]},{"urls":["stun:3"]},{"urls":["stun:4"]},)"
                 R"({"urls":["stun:5"]},{"urls":["stun:6"]},{"urls":["stun:7"]},{"urls":["stun:8"]}])",
                 R"([{"urls":["stun:1"]},{"urls":["stun:2"]},{"urls":["stun:3"]},{"urls":["stun:4"]},)"
                 R"({"urls":["stun:5"]},{"urls":["stun:6"]},{"urls":["stun:7"]},{"urls":["stun:8"]}])"}};
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.given);
        // The same text must come back in the answer, in a later read and from the vault, so what
        // is stored is the normalised list and not the one given.
        EXPECT_EQ(call_json("share_set_ice_servers", servers_arg(c.given)), config(false, c.expected));
        EXPECT_EQ(call_json("share_get_config"), config(false, c.expected));
        EXPECT_EQ(stored("share_ice_servers"), c.expected);
    }
}

TEST_F(ShareCommands, RefusedListsChangeNothing) {
    first_run();
    // Different from the defaults, so that a refusal which reset the list would be noticed.
    const std::string before = R"([{"urls":["stun:before.example"]}])";
    call_json("share_set_ice_servers", servers_arg(before));
    // The messages quote the URL after trimming: " TURN:relayhost:3478 " is named without its
    // blanks. A blank credential counts as missing for TURN. One STUN URL is enough to refuse a
    // server with username and credential, even next to a TURN URL that needs them.
    const ListCase cases[] = {
        ListCase{kNine, "9 servers is more than the cap of 8"},
        ListCase{R"([{"urls":[" ", ""]}])", "An ICE server needs at least one URL"},
        ListCase{R"([{"urls":[" TURN:relayhost:3478 "],"username":"u","credential":"   "}])",
                 "`TURN:relayhost:3478` is a TURN server, which needs a username and credential"},
        ListCase{R"([{"urls":["stun:"]}])", "`stun:` has no host"},
        ListCase{R"([{"urls":["stun:   "]}])", "`stun:` has no host"},
        ListCase{"[{\"urls\":[\"stun:\u2003?transport=udp\"]}]", "`stun:\u2003?transport=udp` has no host"},
        ListCase{R"([{"urls":["udp:relayhost:3478"]}])",
                 "`udp:relayhost:3478` must start with stun:, stuns:, turn: or turns:"},
        ListCase{R"([{"urls":["stun:s.example"],"username":"u","credential":"c"}])",
                 "`stun:s.example` is a STUN server; STUN takes no credentials, so these would be sent for "
                 "nothing"},
        ListCase{
            R"([{"urls":["turns:t.example:5349","stuns:s.example:5349"],"username":"u","credential":"c"}])",
            "`stuns:s.example:5349` is a STUN server; STUN takes no credentials, so these would be sent for "
            "nothing"}};
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(rejected("share_set_ice_servers", servers_arg(c.given)), c.expected);
        // Both the list in memory and the stored one must be the earlier list after each refusal,
        // so the cases don't depend on their order.
        EXPECT_EQ(call_json("share_get_config"), config(false, before));
        EXPECT_EQ(stored("share_ice_servers"), before);
    }
}

TEST_F(ShareCommands, ArgumentsOfTheWrongShapeAreRefusedByTheReader) {
    first_run();
    // Here urls is a plain string, then missing, and enabled is text. The tests check only that
    // these are refused, not the wording.
    EXPECT_FALSE(shell->call("share_set_ice_servers", R"({"servers":[{"urls":"stun:a"}]})").resolved);
    EXPECT_FALSE(shell->call("share_set_ice_servers", R"({"servers":[{"username":"u"}]})").resolved);
    EXPECT_FALSE(shell->call("share_set_enabled", R"({"enabled":"true"})").resolved);
    EXPECT_EQ(call_json("share_get_config"), config(false, kDefaults));
}

TEST_F(ShareCommands, TheConfigurationOutlivesTheRunThroughShareLoad) {
    auto& log = test::LogCapture::get("info");
    first_run();
    // Drops what the first run logged, so the counts below start at zero.
    log.clear();
    const std::string list =
        R"([{"urls":["stun:x.example:3478"]},{"urls":["turn:t.example"],"username":"u","credential":"c"}])";
    EXPECT_EQ(call_json("share_set_enabled", R"({"enabled":true})"), config(true, kDefaults));
    EXPECT_EQ(stored("share_enabled"), "true");
    EXPECT_EQ(log.count("Persisted sharing enabled=true"), 1u);
    // Setting the list keeps the switch as it was: the two settings are changed and stored
    // independently.
    EXPECT_EQ(call_json("share_set_ice_servers", servers_arg(list)), config(true, list));
    EXPECT_EQ(stored("share_ice_servers"), list);
    EXPECT_EQ(log.count("Persisted 2 ICE server(s)"), 1u);

    // While locked, changes stay in memory and nothing is stored or logged.
    lock();
    log.clear();
    // From here the memory and the vault drift apart: memory ends as off with an empty list, while
    // the vault still holds on and two servers.
    EXPECT_EQ(call_json("share_set_enabled", R"({"enabled":false})"), config(false, list));
    EXPECT_EQ(call_json("share_reset_ice_servers"), config(false, kDefaults));
    EXPECT_EQ(call_json("share_set_ice_servers", servers_arg("[]")), config(false, "[]"));
    // A load behind the lock can't read the stored values, so it must keep the memory as it is and
    // not fall back to defaults.
    EXPECT_EQ(call_json("share_load"), config(false, "[]"));
    EXPECT_EQ(log.count("Persisted"), 0u);
    unlock();
    EXPECT_EQ(stored("share_enabled"), "true");
    EXPECT_EQ(stored("share_ice_servers"), list);
    // With the vault open, the stored values replace what was changed while locked.
    EXPECT_EQ(call_json("share_load"), config(true, list));

    // Reset and off remove the settings; a load then leaves the state as it is.
    EXPECT_EQ(call_json("share_reset_ice_servers"), config(true, kDefaults));
    EXPECT_EQ(call_json("share_set_enabled", R"({"enabled":false})"), config(false, kDefaults));
    // Switching off deletes the record instead of storing "false", and a reset deletes the list
    // instead of storing the defaults.
    EXPECT_EQ(stored("share_ice_servers"), "<none>");
    EXPECT_EQ(stored("share_enabled"), "<none>");
    // Locking lets these two commands change the memory without storing, so the next load finds
    // nothing in the vault and must leave both values alone.
    lock();
    call_json("share_set_enabled", R"({"enabled":true})");
    call_json("share_set_ice_servers", servers_arg(list));
    unlock();
    EXPECT_EQ(call_json("share_load"), config(true, list));

    // An empty stored list is a list: no ICE servers at all.
    call_json("share_set_ice_servers", servers_arg("[]"));
    EXPECT_EQ(stored("share_ice_servers"), "[]");
    // The reset behind the lock puts the defaults in memory only, so the empty list after the load
    // can have come only from the vault.
    lock();
    call_json("share_reset_ice_servers");
    unlock();
    // Still on, because nothing is stored for the switch and the load keeps the value in memory.
    EXPECT_EQ(call_json("share_load"), config(true, "[]"));
}

TEST_F(ShareCommands, OnlyTheExactTextTrueTurnsSharingOnAtLoad) {
    first_run();
    // The near misses differ from "true" by case, a trailing blank or the word itself; the empty
    // text counts as off too.
    for (const char* text : {"TRUE", "false", "", "true ", "1", "true"}) {
        SCOPED_TRACE(text);
        const bool on = std::string(text) == "true";
        // The state says the opposite before the load.
        lock();
        // For "true" the memory is first set to off, for the others to on. Without this a load
        // that did nothing could pass. It is done while locked so that no record is written.
        call_json("share_set_enabled", on ? R"({"enabled":false})" : R"({"enabled":true})");
        unlock();
        // Stored past share_set_enabled, which could not produce texts such as "TRUE" or "1".
        ok("settings_set", key_value("share_enabled", text));
        EXPECT_EQ(call_json("share_load"), config(on, kDefaults));
    }
}

TEST_F(ShareCommands, BadStoredListsFallBackToTheDefaultsWithOneWarning) {
    auto& log = test::LogCapture::get("info");
    first_run();
    // Either of two warnings is expected. Text that doesn't parse or has the wrong shape is
    // "unreadable", with the reason in brackets; a well-formed list that breaks a list rule
    // "failed validation".
    struct Stored {
        std::string text;
        const char* warning;
    };
    const Stored cases[] = {
        {"not json", "Persisted ICE servers unreadable ("},
        {R"([{"urls":["stun:a"]}] x)", "Persisted ICE servers unreadable ("},
        {R"({"urls":["stun:a"]})", "Persisted ICE servers unreadable ("},
        {R"([{"urls":[5]}])", "Persisted ICE servers unreadable ("},
        {nine_servers(), "Persisted ICE servers failed validation; using defaults"},
        {R"([{"urls":["https://example.org"]}])", "Persisted ICE servers failed validation; using defaults"},
        {R"([{"urls":["turn:t.example"]}])", "Persisted ICE servers failed validation; using defaults"},
    };
    for (const Stored& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts a custom list in memory first, so that the defaults after the load prove a real
        // fall-back and not an untouched state.
        call_json("share_set_ice_servers", servers_arg(R"([{"urls":["stun:custom.example"]}])"));
        // The plain settings command stores the text as it is, without the checks of
        // share_set_ice_servers.
        ok("settings_set", key_value("share_ice_servers", c.text));
        log.clear();
        EXPECT_EQ(call_json("share_load"), config(false, kDefaults));
        EXPECT_EQ(log.count({c.warning, "quorv_lib::share::ice"}), 1u);
        // Both warnings begin with these words, so a count of 1 rules out that the other one was
        // logged as well.
        EXPECT_EQ(log.count("Persisted ICE servers"), 1u);
        // An expected text that ends in an open bracket is followed by a varying reason, so the
        // end of the message is checked separately.
        if (std::string(c.warning).ends_with("(")) {
            EXPECT_EQ(log.count("); using defaults"), 1u);
        }
        // The stored text stays until the next set or reset.
        EXPECT_EQ(stored("share_ice_servers"), c.text);
    }
    // A stored list is installed as stored, not normalised.
    ok("settings_set", key_value("share_ice_servers", R"([{"urls":[" stun:kept.example "]}])"));
    log.clear();
    // The blanks around the URL survive, unlike in share_set_ice_servers, which would have trimmed
    // them.
    EXPECT_EQ(call_json("share_load"), config(false, R"([{"urls":[" stun:kept.example "]}])"));
    EXPECT_EQ(log.count("Persisted ICE servers"), 0u);
}

TEST_F(ShareCommands, AFailedStoreRejectsAndKeepsTheChangeInMemory) {
    first_run();
    ok("settings_set", key_value("placeholder", "x"));
    // The pattern covers share_enabled and share_ice_servers and leaves other settings writable.
    // Separate triggers for insert and delete let the test lift one and keep the other.
    sql_on_settings_vault(
        "CREATE TRIGGER no_share_insert BEFORE INSERT ON secrets WHEN NEW.id LIKE 'share_%' "
        "BEGIN SELECT RAISE(ABORT, 'sharing settings refused'); END;"
        "CREATE TRIGGER no_share_delete BEFORE DELETE ON secrets WHEN OLD.id LIKE 'share_%' "
        "BEGIN SELECT RAISE(ABORT, 'sharing settings refused'); END;");
    const std::string list = R"([{"urls":["stun:y.example"]}])";
    EXPECT_NE(rejected("share_set_ice_servers", servers_arg(list)).find("sharing settings refused"),
              std::string::npos);
    EXPECT_NE(rejected("share_set_enabled", R"({"enabled":true})").find("sharing settings refused"),
              std::string::npos);
    // Both rejected commands still changed the memory: it is updated before the store is tried and
    // is not put back on failure.
    EXPECT_EQ(call_json("share_get_config"), config(true, list));
    EXPECT_EQ(stored("share_ice_servers"), "<none>");
    // With inserts allowed again the list can be stored, while the delete trigger stays to make
    // the reset fail.
    sql_on_settings_vault("DROP TRIGGER no_share_insert;");
    call_json("share_set_ice_servers", servers_arg(list));
    EXPECT_NE(rejected("share_reset_ice_servers").find("sharing settings refused"), std::string::npos);
    EXPECT_EQ(call_json("share_get_config"), config(true, kDefaults));
    // After the failed reset the two disagree: memory has the defaults, and the vault keeps the
    // list for the next load.
    EXPECT_EQ(stored("share_ice_servers"), list);
}

TEST_F(ShareCommands, ReadingTheConfigurationNeedsNoVault) {
    first_run();
    // Declared outside the coroutine so that the guard keeps the vault locked while the commands
    // below run.
    std::optional<runtime::Mutex<identity::VaultState>::Guard> held;
    auto vaults = state->vault_lock;
    shell->runtime().block_on([&]() -> asio::awaitable<void> { held.emplace(co_await vaults->lock()); }());
    auto read = shell->invoke("share_get_config");
    ASSERT_EQ(read.answer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(read.answer.get().json, config(false, kDefaults));
    // A change is made at once and waits for the vault only to store it.
    auto change = shell->invoke("share_set_enabled", R"({"enabled":true})");
    // Still pending, because the command is waiting to store the new value.
    EXPECT_EQ(change.answer.wait_for(200ms), std::future_status::timeout);
    auto reread = shell->invoke("share_get_config");
    ASSERT_EQ(reread.answer.wait_for(30s), std::future_status::ready);
    // The new value can already be read although the command that set it has not answered yet.
    EXPECT_EQ(reread.answer.get().json, config(true, kDefaults));
    held.reset();
    ASSERT_EQ(change.answer.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(change.answer.get().resolved);
    // This read needs the vault lock itself, so it can be made only after the guard is released.
    EXPECT_EQ(stored("share_enabled"), "true");
}

}  // namespace
}  // namespace quorv::settings::testing

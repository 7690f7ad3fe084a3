// The session commands through the real dispatcher, against real vault files.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "sessions/records.hpp"
#include "support.hpp"

namespace quorv::sessions::testing {
namespace {

namespace json = boost::json;
namespace asio = boost::asio;

constexpr const char* kPlain =
    R"({"name":"web","host":"10.0.0.1","port":22,"username":"root","authMethod":{"type":"Agent"},"tags":[]})";

std::string with(std::string args, const std::string& extra) {
    args.pop_back();
    return args + "," + extra + "}";
}

// User vault ids in the store's listing order.
std::vector<std::string> listing_order(SessionCommands& t) {
    std::vector<std::string> ids;
    t.with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        for (const auto& v : co_await m.list_vaults()) ids.push_back(v.id);
    });
    return ids;
}

TEST_F(SessionCommands, CreateStoresTheRecordFormAndGetListUpdateDeleteFollowIt) {
    const json::value created = ok("session_create", kPlain);
    const std::string id(created.at("id").as_string());
    EXPECT_EQ(id.size(), 36u);
    const std::string expected = R"({"id":")" + id +
                                 R"(","name":"web","host":"10.0.0.1","port":22,"username":"root",)"
                                 R"("auth_method":{"type":"Agent"},"folder_id":null,"tags":[]})";
    EXPECT_EQ(str(created), expected);
    const std::string sessions_vault = internal_id("__sessions__");
    EXPECT_EQ(read_record(sessions_vault, id), expected);

    EXPECT_EQ(str(ok("session_get", R"({"sessionId":")" + id + R"("})")), expected);
    EXPECT_EQ(str(ok("session_list")), "[" + expected + "]");

    // An update keeps the record where it is, stores vault_id as sent and keeps the record name.
    const std::string other = make_vault("Team");
    json::value edited = created;
    edited.as_object()["name"] = "web-renamed";
    edited.as_object()["vault_id"] = other;
    edited.as_object()["kind"] = "rdp";
    const json::value saved = ok("session_update", R"({"session":)" + str(edited) + "}");
    EXPECT_EQ(saved.at("name"), "web-renamed");
    EXPECT_EQ(read_record(sessions_vault, id), str(saved));
    EXPECT_NE(str(saved).find(R"("auth_method":{"type":"Agent"},"kind":"rdp")"), std::string::npos);
    EXPECT_FALSE(exists(other, id));

    EXPECT_EQ(rejected("session_update", R"({"session":)" +
                                             str(json::value{{"id", "nope"},
                                                             {"name", "n"},
                                                             {"host", "h"},
                                                             {"port", 1},
                                                             {"username", "u"},
                                                             {"auth_method", {{"type", "Agent"}}},
                                                             {"tags", json::array{}}}) +
                                             "}"),
              "Session not found: nope");

    EXPECT_EQ(str(ok("session_delete", R"({"sessionId":")" + id + R"("})")), "null");
    EXPECT_FALSE(exists(sessions_vault, id));
    EXPECT_EQ(str(ok("session_delete", R"({"sessionId":")" + id + R"("})")), "null");
    EXPECT_EQ(rejected("session_get", R"({"sessionId":")" + id + R"("})"), "Session not found: " + id);
    EXPECT_EQ(str(ok("session_list")), "[]");
}

TEST_F(SessionCommands, CreateAppliesTheRulesOfEachArgument) {
    const std::string team = make_vault("Team");
    struct Case {
        std::string extra;
        std::string present;  // a fragment the answer must hold ("" for none)
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {R"("kind":"rdp")", R"("kind":"rdp")", {}},
        {R"("kind":"rdp","detectedOs":"")", R"("detected_os":"windows")", {}},
        {R"("kind":"rdp","detectedOs":"linux")", R"("detected_os":"linux")", {}},
        {R"("kind":"vnc","detectedOs":"")", "", {"detected_os"}},
        {R"("kind":"ssh")", "", {"\"kind\""}},
        {R"("domain":" \t\u3000")", "", {"domain"}},
        {R"("domain":" CORP ")", R"("domain":" CORP ")", {}},
        {R"("sharePath":"  ")", "", {"share_path"}},
        {R"("kind":"rdp","remoteApp":{"program":"||calc","arguments":" /x \"a b\" ","working_dir":"C:\\W"})",
         R"("remote_app":{"program":"||calc","arguments":" /x \"a b\" ","working_dir":"C:\\W"})",
         {}},
        {R"("kind":"rdp","remoteApp":{"program":"||calc"})",
         R"("remote_app":{"program":"||calc","arguments":"","working_dir":""})",
         {}},
        {R"("kind":"rdp","remoteApp":{"program":" ","arguments":"x"})", "", {"remote_app"}},
        {R"("kind":"rdp","remoteApp":null)", "", {"remote_app"}},
        {R"("remoteApp":{"program":"||calc"})", "", {"remote_app"}},
        {R"("viaSessionId":"")", "", {"via_session_id"}},
        {R"("viaSessionId":" ")", R"("via_session_id":" ")", {}},
        {R"("tryAgentKeys":false)", "", {"try_agent_keys"}},
        {R"("tryAgentKeys":true)", R"("try_agent_keys":true)", {}},
        {R"("sshOptions":{"approved_commands":["ls"]})", "", {"ssh_options"}},
        // The answer carries the user's own approvals (none yet); the stored record does not.
        {R"("sshOptions":{"lines":["Compression yes"]})",
         R"("ssh_options":{"lines":["Compression yes"],"my_approved_commands":[],"my_accepted_weakenings":[]})",
         {}},
        {R"("folderId":"")", R"("folder_id":"")", {}},
        {R"("wslDistro":"")", R"("wsl_distro":"")", {}},
        {R"("jumpChain":[])", R"("jump_chain":[])", {}},
        {R"("vaultId":")" + team + R"(")", R"("vault_id":")" + team + R"(")", {}},
        {R"("vaultId":")" + internal_id("__sessions__") + R"(")", "", {"vault_id"}},
        {R"("vaultId":"no-such-vault")", "", {"vault_id"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const json::value created = ok("session_create", with(kPlain, c.extra));
        const std::string text = str(created);
        if (!c.present.empty()) {
            EXPECT_NE(text.find(c.present), std::string::npos) << text;
        }
        for (const auto& key : c.absent) EXPECT_EQ(text.find(key), std::string::npos) << text;
        const std::string id(created.at("id").as_string());
        const std::string vault =
            created.as_object().contains("vault_id") ? team : internal_id("__sessions__");
        std::string stored_form = text;
        const std::string own_lists = R"(,"my_approved_commands":[],"my_accepted_weakenings":[])";
        if (auto at = stored_form.find(own_lists); at != std::string::npos)
            stored_form.erase(at, own_lists.size());
        EXPECT_EQ(read_record(vault, id), stored_form);
    }
    // Two identical calls make two sessions.
    EXPECT_NE(ok("session_create", kPlain).at("id"), ok("session_create", kPlain).at("id"));
}

TEST_F(SessionCommands, ListReadsEveryVaultAndListsEachIdOnce) {
    const std::string a = make_vault("A");
    const std::string b = make_vault("B");
    const std::string internal = internal_id("__sessions__");
    const auto record = [](const std::string& id, const std::string& name, const std::string& extra = "") {
        return R"({"id":")" + id + R"(","name":")" + name +
               R"(","host":"h","port":22,"username":"u","auth_method":{"type":"Agent"},"tags":[])" + extra +
               "}";
    };
    put_record(internal, "s1", "session", record("s1", "internal-copy"));
    put_record(a, "s1", "session", record("s1", "user-copy"));
    put_record(a, "s2", "session", record("s2", "in-a"));
    put_record(b, "s2", "session", record("s2", "in-b"));
    put_record(b, "s3", "custom:session", record("s3", "custom", R"(,"vault_id":"elsewhere")"));
    put_record(
        b, "bad", "session",
        R"({"id":"bad","name":"no tags","host":"h","port":1,"username":"u","auth_method":{"type":"Agent"}})");
    put_record(b, "f1", "folder", R"({"id":"f1","name":"folder","parent_id":null})");

    const json::value list = ok("session_list");
    std::vector<std::string> names;
    for (const auto& s : list.as_array()) names.emplace_back(s.at("name").as_string());
    const auto order = listing_order(*this);
    const auto pos = [&](const std::string& id) {
        return std::find(order.begin(), order.end(), id) - order.begin();
    };
    const std::string first_of_ab = pos(a) < pos(b) ? "in-a" : "in-b";
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = {"custom", "internal-copy", first_of_ab};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(names.front(), "internal-copy");
    for (const auto& s : list.as_array()) {
        if (s.at("name") == "internal-copy") {
            EXPECT_FALSE(s.as_object().contains("vault_id"));
        }
        if (s.at("name") == "custom") {
            EXPECT_EQ(s.at("vault_id"), json::value(b));
        }
    }
    // session_get answers the vault that holds the record, as the list does, not a vault_id the
    // record itself names (a record taken from another user's vault names that user's vault).
    EXPECT_EQ(ok("session_get", R"({"sessionId":"s3"})").at("vault_id"), json::value(b));
    EXPECT_EQ(ok("session_get", R"({"sessionId":"s1"})").at("name"), "internal-copy");
    EXPECT_EQ(rejected("session_get", R"({"sessionId":"bad"})")
                  .rfind("Invalid session data: missing field `tags`", 0),
              0u);
}

TEST_F(SessionCommands, MoveToFolderRewritesOnlyFolderIdAndStopsAtTheFirstFailure) {
    const std::string internal = internal_id("__sessions__");
    put_record(
        internal, "m1", "session",
        R"({"id":"m1","name":"one","host":"h","port":22,"username":"u","auth_method":{"type":"Agent"},"tags":[],"color":"red"})");
    const std::string m2(ok("session_create", kPlain).at("id").as_string());

    EXPECT_EQ(str(ok("session_move_to_folder",
                     R"({"sessionIds":["m1",")" + m2 + R"(","ghost","m1"],"folderId":"F"})")),
              "2");
    EXPECT_EQ(
        read_record(internal, "m1"),
        R"({"auth_method":{"type":"Agent"},"color":"red","folder_id":"F","host":"h","id":"m1","name":"one","port":22,"tags":[],"username":"u"})");
    EXPECT_EQ(ok("session_get", R"({"sessionId":")" + m2 + R"("})").at("folder_id"), "F");
    EXPECT_EQ(str(ok("session_move_to_folder", R"({"sessionIds":["m1"],"folderId":"F"})")), "0");
    EXPECT_EQ(str(ok("session_move_to_folder", R"({"sessionIds":[]})")), "0");

    put_record(internal, "arr", "session", "[1,2]");
    EXPECT_EQ(rejected("session_move_to_folder", R"({"sessionIds":["m1","arr"],"folderId":null})"),
              "Invalid session data: arr");
    EXPECT_NE(read_record(internal, "m1").find(R"("folder_id":null)"), std::string::npos);
}

TEST_F(SessionCommands, ALockedVaultGivesTheSentencesOfEachCommand) {
    const std::string id(ok("session_create", kPlain).at("id").as_string());
    lock_vault();
    EXPECT_EQ(str(ok("session_list")), "[]");
    EXPECT_EQ(str(ok("session_list_folders")), "[]");
    EXPECT_EQ(str(ok("wsl_list_distros")), "[]");
    const std::string locked = "Vault is locked";
    EXPECT_EQ(rejected("session_get", R"({"sessionId":")" + id + R"("})"), locked);
    EXPECT_EQ(rejected("session_delete", R"({"sessionId":")" + id + R"("})"), locked);
    EXPECT_EQ(rejected("session_move_to_folder", R"({"sessionIds":[]})"), locked);
    EXPECT_EQ(
        rejected(
            "session_update",
            R"({"session":{"id":"x","name":"n","host":"h","port":1,"username":"u","auth_method":{"type":"Agent"},"tags":[]}})"),
        locked);
    EXPECT_EQ(rejected("session_update_folder_parent", R"({"folderId":"f"})"), locked);
    EXPECT_EQ(rejected("session_delete_folder", R"({"folderId":"f"})"), locked);
    const std::string create_locked = "Vault is locked. Set a master password first.";
    EXPECT_EQ(rejected("session_create", kPlain), create_locked);
    EXPECT_EQ(rejected("session_create_folder", R"({"name":"f"})"), create_locked);
}

TEST_F(SessionCommands, BadArgumentsGiveTheArgumentSentence) {
    struct Case {
        std::string command;
        std::string args;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"session_create",
         R"({"name":"n","host":"h","port":22,"username":"u","authMethod":{"type":"Agent"}})",
         "invalid args `tags` for command `session_create`: command session_create missing required key "
         "tags"},
        {"session_create",
         R"({"name":"n","host":"h","port":70000,"username":"u","authMethod":{"type":"Agent"},"tags":[]})",
         "invalid args `port` for command `session_create`: invalid value: integer `70000`, expected u16"},
        {"session_create",
         R"({"name":"n","host":"h","port":22,"username":"u","authMethod":{"type":"Token"},"tags":[]})",
         "invalid args `authMethod` for command `session_create`: unknown variant `Token`, expected one of "
         "`Password`, `Key`, `Agent`"},
        {"session_create", with(kPlain, R"("kind":"RDP")"),
         "invalid args `kind` for command `session_create`: unknown variant `RDP`, expected one of `ssh`, "
         "`rdp`, "
         "`vnc`, `wsl`"},
        {"session_update",
         R"({"session":{"id":"x","name":"n","host":"h","port":1,"username":"u","auth_method":{"type":"Agent"}}})",
         "invalid args `session` for command `session_update`: missing field `tags`"},
        {"session_update",
         R"({"session":{"id":"x","name":"n","name":"m","host":"h","port":1,"username":"u","auth_method":{"type":"Agent"},"tags":[]}})",
         "invalid args `session` for command `session_update`: duplicate field `name`"},
        {"session_get", "{}",
         "invalid args `sessionId` for command `session_get`: command session_get missing required key "
         "sessionId"},
        {"session_move_to_folder", R"({"sessionIds":"a"})",
         "invalid args `sessionIds` for command `session_move_to_folder`: invalid type: string \"a\", "
         "expected a "
         "sequence"},
        {"session_update_folder_parent", R"({"folderId":7})",
         "invalid args `folderId` for command `session_update_folder_parent`: invalid type: integer `7`, "
         "expected "
         "a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args);
        EXPECT_EQ(rejected(c.command, c.args), c.sentence);
    }
    EXPECT_EQ(str(ok("session_list")), "[]");  // nothing was stored by a refused call
}

}  // namespace
}  // namespace quorv::sessions::testing

// Personal sync of one user through the commands, on a real database server: a switch-on while
// locked is refused and records nothing; one the server does not answer stays pending across a
// restart and the next unlock finishes the copy; the copy takes every local internal record under
// its vault's name (an unknown category as "custom:unknown", a record that does not decrypt left
// out); later writes go to the cloud only; copied records are found by their own ids (a remembered
// password, a session, a folder) and a password never replaces the session of the same id; a
// restart serves the data from the cloud; switching on again only reopens.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "instance.hpp"
#include "support/log_capture.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::cloudtest {
namespace {

using json = boost::json::value;
using boost::json::object;

class CloudPersonalSyncTest : public CloudVaultTest {
  protected:
    // The id of the local internal vault `name`, as the identity file records it.
    std::string local_vault(const Instance& instance, const std::string& name) {
        std::ifstream in(instance.data_dir() / "vault_identity.json");
        std::stringstream text;
        text << in.rdbuf();
        const json identity = boost::json::parse(text.str());
        return std::string(identity.at("internal_vault_ids").at(name).as_string());
    }

    // Runs `sql` on the local vault file of `vault_id` directly; the rows it changed.
    std::uint64_t on_local_file(const Instance& instance, const std::string& vault_id,
                                const std::string& sql) {
        auto database = vault::sqlite_database(instance.data_dir() / "vaults" / (vault_id + ".db"));
        auto connection = io.block_on(database->connect());
        if (!connection) {
            ADD_FAILURE() << connection.message();
            return 0;
        }
        auto changed = io.block_on((*connection)->execute(sql, {}));
        if (!changed) ADD_FAILURE() << sql << ": " << changed.message();
        return changed ? *changed : 0;
    }

    // The records on the server: id to (name, category).
    std::map<std::string, std::pair<std::string, std::string>> cloud_records() {
        std::map<std::string, std::pair<std::string, std::string>> out;
        for (const auto& row : server_rows("SELECT id, name, category FROM secrets"))
            out[row[0]] = {row[1], row[2]};
        return out;
    }

    std::vector<std::vector<std::string>> server_tables() {
        return server_rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    }
};

std::string created_id(const json& session) {
    return session.is_object() ? std::string(session.at("id").as_string()) : "";
}

TEST_F(CloudPersonalSyncTest, TheCopyIsRefusedWhileLockedPendingWhileUnansweredAndServedFromTheCloudAfter) {
    test::LogCapture& log = test::LogCapture::get();
    const std::string password = "correct horse";
    auto a = start(home_a);
    const std::string user = a->first_run(password);
    const std::string plain = created_id(a->ok("session_create", new_session("before sync")));
    const std::string odd = created_id(a->ok("session_create", new_session("odd category")));
    const std::string damaged = created_id(a->ok("session_create", new_session("damaged")));
    ASSERT_EQ(a->ok("credential_save_password", {{"sessionId", plain}, {"password", "pa55"}}), json(nullptr));
    const json folder =
        a->ok("session_create_folder", {{"name", "Team"}, {"parentId", nullptr}, {"vaultId", nullptr}});
    ASSERT_TRUE(folder.is_object());
    const std::string folder_id(folder.at("id").as_string());
    const std::string sessions = local_vault(*a, "__sessions__");
    ASSERT_EQ(on_local_file(*a, sessions, "UPDATE secrets SET category = 'weird' WHERE id = '" + odd + "'"),
              1u);
    ASSERT_EQ(on_local_file(*a, sessions,
                            "UPDATE secrets SET ciphertext = zeroblob(length(ciphertext)) WHERE id = '" +
                                damaged + "'"),
              1u);
    const object pair{{"sync_url", front->url()}, {"sync_token", server->make_token()}};
    const json off = boost::json::parse("[null,null]");

    // Locked: refused before anything is recorded or written.
    EXPECT_EQ(a->ok("vault_lock"), json(nullptr));
    EXPECT_EQ(a->rejected("vault_set_personal_sync", pair), "Vault is locked");
    EXPECT_EQ(a->ok("vault_get_personal_sync"), off);
    EXPECT_TRUE(server_tables().empty());
    ASSERT_EQ(a->ok("vault_unlock", {{"password", password}}), json(true));
    EXPECT_EQ(a->ok("vault_get_personal_sync"), off);

    // A server that answers every request with a failure: the pair is kept, the copy pending, the
    // local vaults still in use; and so after a restart until the unlock finds the server back.
    auto flaky = testpeers::SqldFront::start(*server, testpeers::FrontKind::pausing);
    flaky->fail_next(1000);
    const object flaky_pair{{"sync_url", flaky->url()}, {"sync_token", pair.at("sync_token")}};
    EXPECT_FALSE(a->rejected("vault_set_personal_sync", flaky_pair).empty());
    EXPECT_EQ(a->ok("vault_get_personal_sync"),
              json(boost::json::array{json(flaky->url()), pair.at("sync_token")}));
    EXPECT_EQ(recorded_unified_vault(a->data_dir()), "");
    EXPECT_TRUE(server_tables().empty());
    const std::vector<std::string> listed = session_names(*a);
    EXPECT_EQ(listed, std::vector<std::string>{"before sync"}) << "the local sessions vault is in use";

    a.reset();
    a = start(home_a);
    flaky->fail_next(0);
    log.clear();
    ASSERT_EQ(a->ok("vault_unlock", {{"password", password}}), json(true));
    const std::string unified = recorded_unified_vault(a->data_dir());
    ASSERT_FALSE(unified.empty()) << "the unlock did not finish the copy";
    EXPECT_EQ(server_rows("SELECT id, name, user_uuid FROM vault_header"),
              (std::vector<std::vector<std::string>>{{unified, "__personal__", user}}));

    // Every local internal record under its vault's name; the damaged one left out and named.
    const auto copied = cloud_records();
    using Record = std::pair<std::string, std::string>;
    EXPECT_EQ(copied.at("__sessions___" + plain), (Record{"before sync", "session"}));
    EXPECT_EQ(copied.at("__sessions___" + odd), (Record{"odd category", "custom:unknown"}));
    EXPECT_EQ(copied.at("__credentials___" + plain), (Record{plain, "password"}));
    EXPECT_EQ(copied.count("__sessions___" + damaged), 0u);
    for (const auto& [id, record] : copied) EXPECT_EQ(id.rfind("__", 0), 0u) << id << " has no vault name";
    EXPECT_EQ(log.count("Failed to decrypt secret " + damaged + " from __sessions__"), 1u);
    EXPECT_EQ(log.count("Migration to cloud complete"), 1u);
    EXPECT_EQ(session_names(*a), listed);

    // Written while synced: into the cloud, not into the local file.
    const std::string fresh = created_id(a->ok("session_create", new_session("while synced")));
    EXPECT_EQ(server_rows("SELECT name FROM secrets WHERE name = 'while synced'").size(), 1u);

    // The remembered password came with the copy; one saved for a session made while synced lives
    // beside that session in the one vault and never replaces it.
    const object of_plain{{"sessionId", plain}};
    const object of_fresh{{"sessionId", fresh}};
    EXPECT_EQ(a->ok("credential_get_password", of_plain), json("pa55"));
    EXPECT_EQ(a->ok("credential_save_password", {{"sessionId", fresh}, {"password", "n3w"}}), json(nullptr));
    EXPECT_EQ(a->ok("credential_get_password", of_fresh), json("n3w"));
    EXPECT_EQ(a->ok("credential_has_password", of_fresh), json(true));
    EXPECT_EQ(session_names(*a), (std::vector<std::string>{"before sync", "while synced"}));
    EXPECT_EQ(a->ok("credential_delete_password", of_fresh), json(nullptr));
    EXPECT_EQ(a->ok("credential_has_password", of_fresh), json(false));
    EXPECT_EQ(session_names(*a), (std::vector<std::string>{"before sync", "while synced"}));
    EXPECT_EQ(on_local_file(*a, sessions, "UPDATE secrets SET name = name WHERE name = 'while synced'"), 0u);

    // A copied session and folder are found, changed and removed by their own ids.
    json copied_session = a->ok("session_get", {{"sessionId", plain}});
    ASSERT_TRUE(copied_session.is_object());
    EXPECT_EQ(copied_session.at("name"), json("before sync"));
    copied_session.as_object()["name"] = "renamed while synced";
    EXPECT_TRUE(a->ok("session_update", {{"session", copied_session}}).is_object());
    EXPECT_EQ(a->ok("session_get", {{"sessionId", plain}}).at("name"), json("renamed while synced"));
    EXPECT_EQ(a->ok("session_move_to_folder",
                    {{"sessionIds", boost::json::array{json(plain)}}, {"folderId", folder_id}}),
              json(1));
    EXPECT_EQ(a->ok("session_delete_folder", {{"folderId", folder_id}}), json(nullptr));
    EXPECT_EQ(a->ok("session_list_folders"), json(boost::json::array()));
    EXPECT_EQ(a->ok("session_delete", {{"sessionId", fresh}}), json(nullptr));
    EXPECT_EQ(session_names(*a), std::vector<std::string>{"renamed while synced"});
    EXPECT_EQ(server_rows("SELECT id FROM secrets WHERE name = 'while synced'").size(), 0u);

    // The same pair again only reopens: nothing is copied a second time.
    log.clear();
    const std::size_t records = cloud_records().size();
    EXPECT_EQ(a->ok("vault_set_personal_sync", flaky_pair), json(nullptr));
    EXPECT_EQ(log.count("migrating local data to cloud"), 0u);
    EXPECT_EQ(cloud_records().size(), records);

    // After a restart the sessions come from the cloud.
    a.reset();
    a = start(home_a);
    ASSERT_EQ(a->ok("vault_unlock", {{"password", password}}), json(true));
    EXPECT_EQ(session_names(*a), std::vector<std::string>{"renamed while synced"});
    EXPECT_EQ(recorded_unified_vault(a->data_dir()), unified);
    EXPECT_EQ(cloud_records().size(), records);
    EXPECT_EQ(a->ok("credential_get_password", of_plain), json("pa55"));
}

// A server killed in the middle of the first copy: the switch-on is refused with the number of
// records not copied, every record stays in view, and the next sync with the server back finishes
// the copy without a second copy of any record.
TEST_F(CloudPersonalSyncTest, ACopyCutShortByAKilledServerIsRefusedKeepsEveryRecordAndIsFinishedLater) {
    test::LogCapture& log = test::LogCapture::get();
    const std::string password = "correct horse";
    constexpr int kSessions = 600;
    auto a = start(home_a);
    a->first_run(password);
    const std::string work(
        a->ok("vault_create", {{"name", "Work"}, {"vault_type", "private"}}).at("id").as_string());
    for (int i = 0; i < kSessions; ++i) a->ok("session_create", new_session("s" + std::to_string(i)));
    ASSERT_EQ(session_names(*a).size(), static_cast<std::size_t>(kSessions));

    log.clear();
    auto answer = a->begin("vault_set_personal_sync",
                           {{"sync_url", front->url()}, {"sync_token", server->make_token()}});
    // Killed once some records are in: the rest of the copy meets a server that is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::size_t copied = 0;
    while (std::chrono::steady_clock::now() < deadline &&
           answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        const auto tables = server_tables();
        if (std::find(tables.begin(), tables.end(), std::vector<std::string>{"secrets"}) != tables.end())
            copied = server_rows("SELECT id FROM secrets").size();
        if (copied >= 90) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(copied, 90u) << "the copy did not get going";
    server->kill_now();
    ASSERT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    const test::Answer refused = answer.get();
    EXPECT_FALSE(refused.resolved) << refused.json;
    EXPECT_NE(refused.json.find(" of 600 records were not copied to the cloud"), std::string::npos)
        << refused.json;
    EXPECT_NE(refused.json.find("the copy is tried again at the next unlock or sync"), std::string::npos)
        << refused.json;
    EXPECT_EQ(log.count("Migration to cloud complete"), 0u);
    EXPECT_EQ(recorded_unified_vault(a->data_dir()), "") << "a copy cut short was recorded as done";
    EXPECT_EQ(session_names(*a).size(), static_cast<std::size_t>(kSessions)) << "records left out of view";

    // The server back: the manual sync finishes the copy; a restart serves everything from it.
    server->start_again();
    EXPECT_EQ(a->ok("vault_sync", {{"vault_id", work}}), json(nullptr));
    EXPECT_FALSE(recorded_unified_vault(a->data_dir()).empty()) << "the sync did not finish the copy";
    EXPECT_NE(boost::json::serialize(a->ok("vault_list")).find("\"Work\""), std::string::npos)
        << "the user vault was not opened again";
    a.reset();
    a = start(home_a);
    ASSERT_EQ(a->ok("vault_unlock", {{"password", password}}), json(true));
    const std::vector<std::string> names = session_names(*a);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kSessions));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "duplicates";
    EXPECT_EQ(server_rows("SELECT id FROM secrets WHERE id LIKE '__sessions__%'").size(),
              static_cast<std::size_t>(kSessions));
    EXPECT_EQ(server_rows("SELECT id FROM vault_header").size(), 1u);
}

// A server answering with a whole page of error text: what reaches the page is a few KiB of it.
TEST_F(CloudPersonalSyncTest, AServersLongErrorTextIsCutBeforeItIsShown) {
    auto a = start(home_a);
    a->first_run("correct horse");
    auto flaky = testpeers::SqldFront::start(*server, testpeers::FrontKind::pausing);
    flaky->fail_next(1000, 20 * 1024 * 1024);
    const std::string shown = a->rejected("vault_set_personal_sync",
                                          {{"sync_url", flaky->url()}, {"sync_token", server->make_token()}});
    EXPECT_LT(shown.size(), 8u * 1024u);
    EXPECT_NE(shown.find(std::string(1000, 'x') + "\xE2\x80\xA6"), std::string::npos) << shown.substr(0, 200);
    EXPECT_EQ(shown.rfind("Sync error: ", 0), 0u) << shown.substr(0, 200);
}

}  // namespace
}  // namespace quorv::cloudtest

// Personal sync across devices on one cloud database: the user's second device (the identity
// carried over by a backup) switching personal sync on adopts the unified vault the first device
// made, keeps every record already there (also where its own copy differs, which the answer names
// and which stays in the device's local vaults) and adds only what the cloud lacks; another user
// pointed at the same database is refused and writes nothing there.
#include <boost/json/parse.hpp>

#include <algorithm>

#include "instance.hpp"
#include "support/log_capture.hpp"
#include "vault/personal_sync.hpp"

namespace quorv::cloudtest {
namespace {

using json = boost::json::value;
using boost::json::object;

object settings_with_theme(const std::string& theme) {
    return {{"settings", {{"syncEnabled", false}, {"theme", theme}}}};
}

class SecondDeviceTest : public CloudVaultTest {
  protected:
    test::TempHome home_c;
};

TEST_F(SecondDeviceTest, TheSameUsersSecondDeviceAdoptsTheUnifiedVaultAndAnotherUserIsRefused) {
    test::LogCapture& log = test::LogCapture::get();
    const std::string password = "one user's password";

    // The first device, with what both devices will share through the backup.
    auto a = start(home_a);
    const std::string user = a->first_run(password);
    const json shared = a->ok("session_create", new_session("on both devices"));
    ASSERT_TRUE(shared.is_object());
    const std::string shared_id(shared.at("id").as_string());
    a->ok("vault_save_settings", settings_with_theme("from the backup"));
    const std::string bundle = (home_a.root() / "device.quorvbackup").string();
    a->ok("vault_export_backup", {{"file_path", bundle}, {"export_password", "export password 1"}});

    // The second device: the backup restored on a fresh data directory, then a restart.
    start(home_b)->ok(
        "vault_import_backup",
        {{"file_path", bundle}, {"export_password", "export password 1"}, {"master_password", password}});
    auto b = start(home_b);
    ASSERT_EQ(b->ok("vault_unlock", {{"password", password}}), json(true));
    ASSERT_EQ(b->user_uuid(), user);
    ASSERT_EQ(session_names(*b), std::vector<std::string>{"on both devices"});

    // Each device goes on alone for a while; B also renames the session both hold.
    a->ok("session_create", new_session("only on A"));
    b->ok("session_create", new_session("only on B"));
    b->ok("vault_save_settings", settings_with_theme("older, on B"));
    json renamed = b->ok("session_get", {{"sessionId", shared_id}});
    renamed.as_object()["name"] = "renamed on B";
    ASSERT_TRUE(b->ok("session_update", {{"session", renamed}}).is_object());

    // The first device switches personal sync on: its records go into a new unified vault, where
    // it then changes the shared settings record.
    const object pair{{"sync_url", front->url()}, {"sync_token", server->make_token()}};
    EXPECT_EQ(a->ok("vault_set_personal_sync", pair), json(nullptr));
    const std::string unified = recorded_unified_vault(a->data_dir());
    ASSERT_FALSE(unified.empty());
    a->ok("vault_save_settings", settings_with_theme("newer, on A"));
    const auto headers = server_rows("SELECT id, name, user_uuid FROM vault_header");
    ASSERT_EQ(headers, (std::vector<std::vector<std::string>>{{unified, "__personal__", user}}));
    const std::size_t records_of_a = server_rows("SELECT id FROM secrets").size();

    // The second device switches on against the same database: it adopts that vault. Its own
    // versions of the records both hold are not uploaded, and the answer names them.
    log.clear();
    const json notice = b->ok("vault_set_personal_sync", pair);
    ASSERT_TRUE(notice.is_object()) << notice;
    // A record is named by the name it is stored under (a session's the one it was created with).
    EXPECT_EQ(notice.at("notUploaded"), boost::json::parse(R"([{"name":"on both devices","kind":"sessions"},)"
                                                           R"({"name":"app_settings","kind":"settings"}])"));
    EXPECT_EQ(std::string(notice.at("message").as_string())
                  .rfind("Personal sync is on. 2 records from this device were not uploaded", 0),
              0u)
        << notice;
    EXPECT_EQ(recorded_unified_vault(b->data_dir()), unified);
    EXPECT_EQ(server_rows("SELECT id, name, user_uuid FROM vault_header"), headers) << "a second header";
    // The records both devices hold are the first device's; only B's own record is new.
    EXPECT_EQ(log.count("Kept secret __sessions___" + shared_id + ": the personal vault already holds it"),
              1u);
    EXPECT_EQ(log.count({"Kept secret __settings___", "the personal vault already holds it"}), 1u);
    EXPECT_EQ(server_rows("SELECT id FROM secrets").size(), records_of_a + 1);
    const std::vector<std::string> everything{"on both devices", "only on A", "only on B"};
    EXPECT_EQ(session_names(*b), everything);
    EXPECT_EQ(b->ok("vault_get_settings").at("theme"), json("newer, on A"));
    EXPECT_EQ(session_names(*a), everything);
    // The records B held back are still B's own, in its local vaults.
    EXPECT_EQ(b->ok("vault_set_personal_sync", {{"sync_url", nullptr}, {"sync_token", nullptr}}),
              json(nullptr));
    EXPECT_EQ(session_names(*b), (std::vector<std::string>{"only on B", "renamed on B"}));
    EXPECT_EQ(b->ok("vault_get_settings").at("theme"), json("older, on B"));
    // Switching on again names them again and still changes nothing in the cloud.
    EXPECT_EQ(b->ok("vault_set_personal_sync", pair).at("notUploaded").as_array().size(), 2u);
    EXPECT_EQ(session_names(*a), everything);

    // Another user pointed at that database is refused, and the database is left as it was.
    auto c = start(home_c);
    c->first_run("another user's password");
    c->ok("session_create", new_session("another user's"));
    const auto before = server_rows(
        "SELECT id, name, category, hex(nonce), hex(ciphertext), wrapped_dek FROM secrets ORDER BY id");
    EXPECT_EQ(c->rejected("vault_set_personal_sync", pair), vault::kForeignPersonalVault);
    EXPECT_EQ(server_rows("SELECT id, name, user_uuid FROM vault_header"), headers);
    EXPECT_EQ(
        server_rows(
            "SELECT id, name, category, hex(nonce), hex(ciphertext), wrapped_dek FROM secrets ORDER BY id"),
        before);
    EXPECT_EQ(c->ok("vault_get_personal_sync"), boost::json::parse("[null,null]"));
    EXPECT_EQ(session_names(*c), std::vector<std::string>{"another user's"});
    EXPECT_EQ(recorded_unified_vault(c->data_dir()), "");

    // After a restart the refused user still works on the local vaults.
    c.reset();
    c = start(home_c);
    ASSERT_EQ(c->ok("vault_unlock", {{"password", "another user's password"}}), json(true));
    EXPECT_EQ(c->ok("vault_get_personal_sync"), boost::json::parse("[null,null]"));
    EXPECT_EQ(session_names(*c), std::vector<std::string>{"another user's"});
}

}  // namespace
}  // namespace quorv::cloudtest

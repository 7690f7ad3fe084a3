// One user's cloud vault through the vault commands: created on the cloud database, used, locked
// and unlocked on its own, closed and opened by id, its cache built by the refresh, reopened from
// the identity's record after a restart, and opened from its cache while the cloud is out of reach.
#include <boost/json/parse.hpp>

#include <filesystem>

#include "instance.hpp"

namespace quorv::cloudtest {
namespace {

using json = boost::json::value;
using boost::json::object;

TEST_F(CloudVaultTest, ACloudVaultLivesThroughLockCloseRestartAndAnOutage) {
    auto a = start(home_a);
    a->first_run("correct horse");
    const std::string token = server->make_token();
    const json created = a->ok(
        "vault_create",
        {{"name", "Team"}, {"vault_type", "shared"}, {"sync_url", front->url()}, {"sync_token", token}});
    ASSERT_TRUE(created.is_object());
    const std::string id(created.at("id").as_string());
    EXPECT_EQ(created, boost::json::parse(R"({"id":")" + id +
                                          R"(","name":"Team","vaultType":"shared","memberCount":0,)"
                                          R"("secretCount":0,"lastSync":null,"offline":false})"));
    const std::filesystem::path vaults = a->data_dir() / "vaults";
    EXPECT_FALSE(std::filesystem::exists(vaults / (id + ".db"))) << "a cloud vault keeps no database file";

    const object in_vault{{"vault_id", id}};
    const json item = a->ok("vault_secret_create",
                            {{"vault_id", id}, {"name", "db"}, {"category", "note"}, {"value", "s3cret"}});
    ASSERT_TRUE(item.is_string());
    const object read{{"vault_id", id}, {"secret_id", item}};
    EXPECT_EQ(a->ok("vault_secret_read", read), json("s3cret"));
    EXPECT_EQ(a->ok("vault_sync", in_vault), json(nullptr));
    EXPECT_EQ(a->rejected("vault_sync", {{"vault_id", "nope"}}), "Vault not found: nope");

    // Locked on its own, the vault stays open and refuses reads until it is unlocked again.
    EXPECT_EQ(a->ok("vault_lock_vault", in_vault), json(nullptr));
    EXPECT_EQ(a->rejected("vault_secret_read", read), "Vault not unlocked: " + id);
    EXPECT_EQ(a->ok("vault_unlock_vault", in_vault), json(nullptr));
    EXPECT_EQ(a->ok("vault_secret_read", read), json("s3cret"));

    // Closed, then opened by id with its address and token: header and count come from the cloud.
    EXPECT_EQ(a->ok("vault_close", in_vault), json(nullptr));
    EXPECT_EQ(a->rejected("vault_sync", in_vault), "Vault not found: " + id);
    const json opened = a->ok("vault_open", {{"vault_id", id}, {"sync_url", front->url()}, {"token", token}});
    EXPECT_EQ(opened.at("name"), json("Team"));
    EXPECT_EQ(opened.at("secretCount"), json(1));
    EXPECT_EQ(opened.at("offline"), json(false));
    EXPECT_EQ(a->rejected("vault_secret_read", read), "Vault not unlocked: " + id);
    EXPECT_EQ(a->ok("vault_unlock_vault", in_vault), json(nullptr));
    EXPECT_EQ(a->ok("vault_secret_read", read), json("s3cret"));

    // The first refresh builds the cache and announces it; an unchanged vault is not announced.
    a->refresh();
    EXPECT_EQ(a->synced(), std::vector<std::string>{id});
    EXPECT_TRUE(std::filesystem::exists(vaults / (id + ".cache")));
    a->refresh();
    EXPECT_EQ(a->synced().size(), 1u);

    // A restart reopens the vault from the identity's record at unlock.
    a.reset();
    a = start(home_a);
    EXPECT_EQ(a->ok("vault_unlock", {{"password", "correct horse"}}), json(true));
    const json listed = a->ok("vault_list");
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(listed.as_array()[0].at("id"), json(id));
    EXPECT_EQ(listed.as_array()[0].at("secretCount"), json(1));
    EXPECT_EQ(listed.as_array()[0].at("offline"), json(false));
    EXPECT_EQ(a->ok("vault_secret_read", read), json("s3cret"));
    const json second = a->ok("vault_secret_create",
                              {{"vault_id", id}, {"name", "api"}, {"category", "note"}, {"value", "k3y"}});
    ASSERT_TRUE(second.is_string());

    // With the cloud out of reach the vault still opens and unlocks from its cache, and says why
    // its count is missing.
    a.reset();
    a = start(home_a);
    front.reset();
    EXPECT_EQ(a->ok("vault_unlock", {{"password", "correct horse"}}), json(true));
    const json offline = a->ok("vault_list");
    ASSERT_EQ(offline.as_array().size(), 1u);
    EXPECT_EQ(offline.as_array()[0].at("offline"), json(true));
    EXPECT_TRUE(offline.as_array()[0].as_object().contains("syncError"));
    EXPECT_EQ(a->ok("vault_secret_read", read), json("s3cret"));
}

// One cloud database holds one vault: a second vault created on a database that holds one is
// refused in a sentence and writes nothing there, so an invitee of the first joins the first; a
// vault of its own database is made as before.
TEST_F(CloudVaultTest, ASecondVaultOnADatabaseThatHoldsOneIsRefused) {
    auto a = start(home_a);
    a->first_run("correct horse");
    const std::string token = server->make_token();
    const json first = a->ok(
        "vault_create",
        {{"name", "Team"}, {"vault_type", "shared"}, {"sync_url", front->url()}, {"sync_token", token}});
    ASSERT_TRUE(first.is_object());
    const auto headers_before = server_rows("SELECT id, name FROM vault_header");
    ASSERT_EQ(headers_before.size(), 1u);

    for (const char* type : {"shared", "private"}) {
        EXPECT_EQ(a->rejected("vault_create", {{"name", "Second"},
                                               {"vault_type", type},
                                               {"sync_url", front->url()},
                                               {"sync_token", token}}),
                  "This cloud database already holds a vault; each vault needs a cloud database of its own. "
                  "Create a new database for this vault, or open the vault that is there")
            << type;
    }
    EXPECT_EQ(server_rows("SELECT id, name FROM vault_header"), headers_before);
    const json listed = a->ok("vault_list");
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(listed.as_array()[0].at("name"), json("Team"));

    // Another user opening that database finds the one vault there.
    auto b = start(home_b);
    b->first_run("battery staple");
    const json opened =
        b->ok("vault_open", {{"vault_id", "theirs"}, {"sync_url", front->url()}, {"token", token}});
    EXPECT_EQ(opened.at("name"), json("Team"));
}

}  // namespace
}  // namespace quorv::cloudtest

// Two users on one cloud database: the owner invites, the other accepts and reads the owner's
// items; changes reach the other side at its next refresh with "vault-synced"; concurrent writes
// keep the last one whole; an update of what the other deleted is refused; a joined vault comes
// back after a restart; and a removed member, once refreshed, can no longer unlock the vault.
#include <boost/json/parse.hpp>

#include <algorithm>

#include "instance.hpp"
#include "vault/sync/remote_database.hpp"

namespace quorv::cloudtest {
namespace {

using json = boost::json::value;
using boost::json::object;

class SharedVaultTest : public CloudVaultTest {
  protected:
    void SetUp() override {
        CloudVaultTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        owner = start(home_a);
        member = start(home_b);
        owner->first_run("owner's password");
        member_uuid = member->first_run("member's password");
        const json created = owner->ok("vault_create", {{"name", "Team"},
                                                        {"vault_type", "shared"},
                                                        {"sync_url", front->url()},
                                                        {"sync_token", server->make_token()}});
        ASSERT_TRUE(created.is_object());
        owner_vault = std::string(created.at("id").as_string());
    }

    std::string create(Instance& who, const std::string& vault, const std::string& name,
                       const std::string& value) {
        const json id = who.ok("vault_secret_create",
                               {{"vault_id", vault}, {"name", name}, {"category", "note"}, {"value", value}});
        return id.is_string() ? std::string(id.get_string()) : "";
    }

    // Invites the member with `role` and accepts on the member's side; the member's vault id.
    std::string join(const std::string& role) {
        const json invite = owner->ok("vault_invite_member", {{"vault_id", owner_vault},
                                                              {"invitee_public_key", member->public_key()},
                                                              {"invitee_uuid", member_uuid},
                                                              {"role", role}});
        if (!invite.is_object()) return "";
        EXPECT_EQ(invite.at("vaultId"), json(owner_vault));
        EXPECT_EQ(invite.at("syncUrl"), json(front->url()));
        invitation = {{"sync_url", invite.at("syncUrl")}, {"token", invite.at("token")}};
        const json joined = member->ok("vault_accept_invite", invitation);
        if (!joined.is_object()) return "";
        EXPECT_EQ(joined.at("name"), json("Team"));
        EXPECT_EQ(joined.at("vaultType"), json("shared"));
        return std::string(joined.at("id").as_string());
    }

    static object secret(const std::string& vault, const std::string& id) {
        return {{"vault_id", vault}, {"secret_id", id}};
    }

    std::unique_ptr<Instance> owner;
    std::unique_ptr<Instance> member;
    std::string member_uuid;
    std::string owner_vault;
    object invitation;
};

TEST_F(SharedVaultTest, TheInvitedMemberReadsTheOwnersItemsAndSeesChangesAfterARefresh) {
    const std::string first = create(*owner, owner_vault, "db", "s3cret");
    const std::string vault = join("member");
    ASSERT_FALSE(vault.empty());
    EXPECT_NE(vault, owner_vault) << "the member's side gives the joined vault an id of its own";

    const json members = owner->ok("vault_list_members", {{"vault_id", owner_vault}});
    ASSERT_EQ(members.as_array().size(), 1u);
    EXPECT_EQ(members.as_array()[0].at("userUuid"), json(member_uuid));
    EXPECT_EQ(members.as_array()[0].at("publicKey"), json(member->public_key()));
    EXPECT_EQ(members.as_array()[0].at("role"), json("member"));

    const json items = member->ok("vault_secret_list", {{"vault_id", vault}});
    ASSERT_EQ(items.as_array().size(), 1u);
    EXPECT_EQ(items.as_array()[0].at("id"), json(first));
    EXPECT_EQ(member->ok("vault_secret_read", secret(vault, first)), json("s3cret"));

    // Accepting the same invitation again changes nothing.
    const json again = member->ok("vault_accept_invite", invitation);
    EXPECT_EQ(again.at("id"), json(vault));
    EXPECT_EQ(member->ok("vault_list").as_array().size(), 1u);

    // A member is not a manager: inviting is the owner's or an admin's.
    EXPECT_EQ(member->rejected("vault_invite_member", {{"vault_id", vault},
                                                       {"invitee_public_key", owner->public_key()},
                                                       {"invitee_uuid", "someone"},
                                                       {"role", "member"}}),
              "Access denied: only the vault's owner or an admin can manage its members");

    // The first refresh builds the member's cache; an unchanged vault is then not announced.
    member->refresh();
    EXPECT_EQ(member->synced(), std::vector<std::string>{vault});
    member->refresh();
    EXPECT_EQ(member->synced().size(), 1u);

    // A write on the owner's side reaches the member at the next refresh, announced once.
    const std::string second = create(*owner, owner_vault, "api", "k3y");
    member->refresh();
    EXPECT_EQ(member->synced(), (std::vector<std::string>{vault, vault}));
    EXPECT_EQ(member->ok("vault_secret_list", {{"vault_id", vault}}).as_array().size(), 2u);
    EXPECT_EQ(member->ok("vault_secret_read", secret(vault, second)), json("k3y"));

    // And the other way round: the member's write is announced on the owner's side.
    owner->refresh();
    const std::size_t owner_seen = owner->synced().size();
    create(*member, vault, "from member", "hello");
    owner->refresh();
    ASSERT_EQ(owner->synced().size(), owner_seen + 1);
    EXPECT_EQ(owner->synced().back(), owner_vault);
    EXPECT_EQ(owner->ok("vault_secret_list", {{"vault_id", owner_vault}}).as_array().size(), 3u);
}

TEST_F(SharedVaultTest, BothWritingOneItemKeepsTheLastWriteAndAnUpdateOfADeletedItemIsRefused) {
    const std::string item = create(*owner, owner_vault, "db", "first");
    const std::string vault = join("member");
    ASSERT_FALSE(vault.empty());
    owner->refresh();
    member->refresh();

    EXPECT_EQ(owner->ok("vault_secret_update",
                        {{"vault_id", owner_vault}, {"secret_id", item}, {"value", "from owner"}}),
              json(nullptr));
    EXPECT_EQ(member->ok("vault_secret_update",
                         {{"vault_id", vault}, {"secret_id", item}, {"value", "from member"}}),
              json(nullptr));
    owner->refresh();
    member->refresh();
    // The whole later value, on both sides: no merge of the two.
    EXPECT_EQ(owner->ok("vault_secret_read", secret(owner_vault, item)), json("from member"));
    EXPECT_EQ(member->ok("vault_secret_read", secret(vault, item)), json("from member"));

    // The owner deletes the item; the member, not refreshed yet, still lists it but cannot update it.
    EXPECT_EQ(owner->ok("vault_secret_delete", secret(owner_vault, item)), json(nullptr));
    EXPECT_EQ(member->ok("vault_secret_list", {{"vault_id", vault}}).as_array().size(), 1u);
    EXPECT_EQ(member->rejected("vault_secret_update",
                               {{"vault_id", vault}, {"secret_id", item}, {"value", "late"}}),
              "Secret not found: " + item);
    member->refresh();
    EXPECT_EQ(member->ok("vault_secret_list", {{"vault_id", vault}}).as_array().size(), 0u);
    EXPECT_EQ(member->rejected("vault_secret_read", secret(vault, item)), "Secret not found: " + item);
}

TEST_F(SharedVaultTest, AJoinedVaultComesBackAfterARestartAndARemovedMemberCannotUnlockIt) {
    const std::string item = create(*owner, owner_vault, "db", "s3cret");
    const std::string vault = join("admin");
    ASSERT_FALSE(vault.empty());
    member->refresh();

    // The joined vault is recorded in the member's identity and reopened at the next unlock.
    member.reset();
    member = start(home_b);
    EXPECT_EQ(member->ok("vault_unlock", {{"password", "member's password"}}), json(true));
    const json listed = member->ok("vault_list");
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(listed.as_array()[0].at("id"), json(vault));
    EXPECT_EQ(member->ok("vault_secret_read", secret(vault, item)), json("s3cret"));

    // An admin may manage members too.
    const std::string third_key = owner->public_key();
    EXPECT_TRUE(member
                    ->ok("vault_invite_member", {{"vault_id", vault},
                                                 {"invitee_public_key", third_key},
                                                 {"invitee_uuid", "third"},
                                                 {"role", "readonly"}})
                    .is_object());
    EXPECT_TRUE(member->ok("vault_remove_member", {{"vault_id", vault}, {"user_uuid", "third"}}).is_string());

    // Removed by the owner; after the member's next refresh its cache no longer lets it in, and
    // the cloud database refuses it. The answer says what removal does not end, and it is so: the
    // token the member was given still reads and writes the database past the application.
    const json answer =
        owner->ok("vault_remove_member", {{"vault_id", owner_vault}, {"user_uuid", member_uuid}});
    EXPECT_EQ(answer,
              json("Removed " + member_uuid +
                   " from this vault: it is no longer a member, and Quorv refuses it once its copy of the "
                   "vault is refreshed. The vault key and the database token are not changed, so the "
                   "copy of the key and the token it already holds stay valid: with another client it "
                   "can still read and write this vault's database. To shut it out completely, move "
                   "the items into a new vault and delete this one."));
    {
        auto database =
            vault::sync::open_remote_database(server->url(), std::string(invitation.at("token").as_string()));
        ASSERT_TRUE(database.ok()) << database.message();
        auto connection = io.block_on((*database)->connect());
        ASSERT_TRUE(connection.ok()) << connection.message();
        auto rows = io.block_on((*connection)->query("SELECT id FROM secrets", {}));
        ASSERT_TRUE(rows.ok()) << rows.message();
        EXPECT_EQ(rows->size(), 1u);
    }
    EXPECT_EQ(owner->ok("vault_list_members", {{"vault_id", owner_vault}}), json(boost::json::array{}));
    member->refresh();
    EXPECT_EQ(member->ok("vault_lock_vault", {{"vault_id", vault}}), json(nullptr));
    EXPECT_EQ(member->rejected("vault_unlock_vault", {{"vault_id", vault}}),
              "Access denied: You are not a member of this vault: " + vault);
    EXPECT_EQ(member->rejected("vault_secret_read", secret(vault, item)), "Vault not unlocked: " + vault);

    // Nor does a restart let it back in.
    member.reset();
    member = start(home_b);
    EXPECT_EQ(member->ok("vault_unlock", {{"password", "member's password"}}), json(true));
    EXPECT_EQ(member->rejected("vault_secret_read", secret(vault, item)), "Vault not unlocked: " + vault);
    EXPECT_EQ(member->rejected("vault_unlock_vault", {{"vault_id", vault}}),
              "Access denied: You are not a member of this vault: " + vault);
}

TEST_F(SharedVaultTest, AcceptingAgainWithAnotherTokenReopensTheJoinedVaultWithIt) {
    const std::string item = create(*owner, owner_vault, "db", "s3cret");
    const std::string vault = join("member");
    ASSERT_FALSE(vault.empty());
    member->refresh();

    // A token the database refuses replaces the stored one: the vault still opens and unlocks from
    // its cache, and says that the cloud refused it.
    const json refused = member->ok(
        "vault_accept_invite", {{"sync_url", invitation.at("sync_url")}, {"token", server->foreign_token()}});
    EXPECT_EQ(refused.at("id"), json(vault));
    EXPECT_EQ(refused.at("offline"), json(true));
    ASSERT_TRUE(refused.as_object().contains("syncError"));
    EXPECT_NE(std::string(refused.at("syncError").as_string()).find("re-authenticate the vault"),
              std::string::npos)
        << refused;
    EXPECT_EQ(member->ok("vault_secret_read", secret(vault, item)), json("s3cret"));

    // The same database written another way (scheme, letter case, trailing slash) is the same
    // vault; its good token takes over again.
    std::string other_form = std::string(invitation.at("sync_url").as_string());
    other_form = "LIBSQL://" + other_form.substr(std::string("https://").size()) + "/";
    const json back =
        member->ok("vault_accept_invite", {{"sync_url", other_form}, {"token", invitation.at("token")}});
    EXPECT_EQ(back.at("id"), json(vault));
    EXPECT_EQ(back.at("offline"), json(false));
    EXPECT_EQ(member->ok("vault_list").as_array().size(), 1u);

    // The token kept in the identity is the good one.
    member.reset();
    member = start(home_b);
    EXPECT_EQ(member->ok("vault_unlock", {{"password", "member's password"}}), json(true));
    const json listed = member->ok("vault_list");
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(listed.as_array()[0].at("offline"), json(false));
    const std::string later = create(*owner, owner_vault, "api", "k3y");
    member->refresh();
    EXPECT_EQ(member->ok("vault_secret_read", secret(vault, later)), json("k3y"));
}

TEST_F(SharedVaultTest, AReadOnlyMemberReadsButChangesNothing) {
    const std::string item = create(*owner, owner_vault, "db", "s3cret");
    const std::string vault = join("readonly");
    ASSERT_FALSE(vault.empty());
    EXPECT_EQ(member->ok("vault_secret_read", secret(vault, item)), json("s3cret"));
    const std::string refusal = "Access denied: this vault is read-only for you";
    EXPECT_EQ(member->rejected("vault_secret_create",
                               {{"vault_id", vault}, {"name", "n"}, {"category", "note"}, {"value", "v"}}),
              refusal);
    EXPECT_EQ(
        member->rejected("vault_secret_update", {{"vault_id", vault}, {"secret_id", item}, {"value", "w"}}),
        refusal);
    EXPECT_EQ(member->rejected("vault_secret_delete", secret(vault, item)), refusal);
    EXPECT_EQ(owner->ok("vault_secret_read", secret(owner_vault, item)), json("s3cret"));
    EXPECT_EQ(owner->ok("vault_secret_list", {{"vault_id", owner_vault}}).as_array().size(), 1u);
}

TEST_F(SharedVaultTest, SomeoneWithTheAddressAndTokenButNoInvitationIsNotLetIn) {
    const std::string item = create(*owner, owner_vault, "db", "s3cret");
    const std::string refusal = member->rejected(
        "vault_accept_invite", {{"sync_url", front->url()}, {"token", server->make_token()}});
    const std::string expected = "Access denied: You are not a member of this vault: ";
    ASSERT_EQ(refusal.rfind(expected, 0), 0u) << refusal;
    const std::string local_id = refusal.substr(expected.size());
    // The vault that was opened to look for the member row is closed again: not listed, and not
    // open to item commands (listing and deleting need no key).
    EXPECT_EQ(member->ok("vault_list"), json(boost::json::array{}));
    EXPECT_EQ(member->rejected("vault_secret_list", {{"vault_id", local_id}}),
              "Vault not found: " + local_id);
    EXPECT_EQ(member->rejected("vault_secret_delete", secret(local_id, item)),
              "Vault not found: " + local_id);
    EXPECT_EQ(owner->ok("vault_secret_read", secret(owner_vault, item)), json("s3cret"));

    // Nothing was recorded: after a restart the user has no vault.
    member.reset();
    member = start(home_b);
    EXPECT_EQ(member->ok("vault_unlock", {{"password", "member's password"}}), json(true));
    EXPECT_EQ(member->ok("vault_list"), json(boost::json::array{}));
}

TEST_F(SharedVaultTest, AnAcceptanceTheCloudDoesNotAnswerIsBoundedAndRecordsNothing) {
    // A vault of its own database (one vault per database), reached through a front that can hold
    // its replies back.
    auto database = testpeers::Sqld::start({.jwt_auth = true});
    auto slow = testpeers::SqldFront::start(*database, testpeers::FrontKind::pausing);
    const json created = owner->ok("vault_create", {{"name", "Slow"},
                                                    {"vault_type", "shared"},
                                                    {"sync_url", slow->url()},
                                                    {"sync_token", database->make_token()}});
    ASSERT_TRUE(created.is_object());
    const json invite = owner->ok("vault_invite_member", {{"vault_id", created.at("id")},
                                                          {"invitee_public_key", member->public_key()},
                                                          {"invitee_uuid", member_uuid},
                                                          {"role", "member"}});
    ASSERT_TRUE(invite.is_object());
    const object accept{{"sync_url", invite.at("syncUrl")}, {"token", invite.at("token")}};

    slow->hold(true);
    EXPECT_EQ(member->rejected("vault_accept_invite", accept),
              "Sync error: Turso did not answer within 10 seconds");
    slow->hold(false);
    EXPECT_EQ(member->ok("vault_list"), json(boost::json::array{}));

    member.reset();
    member = start(home_b);
    EXPECT_EQ(member->ok("vault_unlock", {{"password", "member's password"}}), json(true));
    EXPECT_EQ(member->ok("vault_list"), json(boost::json::array{}));
    const json joined = member->ok("vault_accept_invite", accept);
    EXPECT_EQ(joined.at("name"), json("Slow"));
}

}  // namespace
}  // namespace quorv::cloudtest

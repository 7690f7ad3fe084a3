// Members of a vault, offers of single items, and the cloud database service's account, through
// the dispatcher against local vault files.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "crypto/encoding.hpp"
#include "crypto/x25519.hpp"
#include "runtime/clock.hpp"
#include "support.hpp"
#include "vault/connection.hpp"
#include "vault/internals.hpp"

namespace quorv::ipc::testing {
namespace {

using json = boost::json::value;

// Clock and default connection policy for the one write that become_member() makes straight to a
// vault database, past the dispatcher.
const vault::AccessContext kAccess{&runtime::system_clock(), vault::ConnectionPolicy{}};

// Each call generates a new key pair and returns its public half as padded Base64, the form the
// invite command accepts. The private half is dropped, so nothing wrapped for this key can be
// opened again in these tests.
std::string fresh_public_key() {
    return crypto::base64_encode(crypto::x25519_generate().public_key);
}

// All four parameters are strings, so a swapped pair still compiles: the order is vault, key, user
// id, role.
std::string invite(const std::string& vault, const std::string& key, const std::string& user,
                   const std::string& role) {
    return args({{"vault_id", vault}, {"invitee_public_key", key}, {"invitee_uuid", user}, {"role", role}});
}

TEST_F(VaultCommands, InviteListAndRemoveMembers) {
    first_run();
    const std::string vault = make_vault("Team");
    const std::string key = fresh_public_key();
    // The list starts empty although the vault has an owner: the owner is not listed as a member.
    EXPECT_EQ(ok("vault_list_members", args({{"vault_id", vault}})), json(boost::json::array{}));

    const json answer = ok("vault_invite_member", invite(vault, key, "user-b", "member"));
    // A local vault has no cloud address to hand out, so `syncUrl` and `token` are empty strings
    // and not null.
    EXPECT_EQ(answer, boost::json::parse(R"({"vaultId":")" + vault + R"(","syncUrl":"","token":""})"));
    // Inviting the same user again updates the entry: the list below holds one member, now with
    // the role "admin".
    ok("vault_invite_member", invite(vault, key, "user-b", "admin"));
    const json members = ok("vault_list_members", args({{"vault_id", vault}}));
    ASSERT_EQ(members.as_array().size(), 1u);
    EXPECT_EQ(members.as_array()[0].at("userUuid"), json("user-b"));
    EXPECT_EQ(members.as_array()[0].at("publicKey"), json(key));
    EXPECT_EQ(members.as_array()[0].at("role"), json("admin"));
    EXPECT_TRUE(members.as_array()[0].at("addedAt").is_int64());

    // The answer names what removal does not end: the key copy and the token the member holds.
    const json removed = ok("vault_remove_member", args({{"vault_id", vault}, {"user_uuid", "user-b"}}));
    ASSERT_TRUE(removed.is_string());
    const std::string said(removed.as_string());
    EXPECT_EQ(said.rfind("Removed user-b from this vault: it is no longer a member", 0), 0u) << said;
    EXPECT_NE(said.find("The vault key and the database token are not changed"), std::string::npos) << said;
    // A second removal of the same user still resolves with a sentence instead of being rejected.
    EXPECT_TRUE(ok("vault_remove_member", args({{"vault_id", vault}, {"user_uuid", "user-b"}})).is_string());
    EXPECT_EQ(ok("vault_list_members", args({{"vault_id", vault}})), json(boost::json::array{}));
}

// When several things are wrong at once, the order of the checks decides which sentence the user
// sees. The cases pin the key before the role, and the calls after the loop pin the lock before
// the vault lookup.
TEST_F(VaultCommands, InviteRefusalsInTheirOrder) {
    first_run();
    const std::string vault = make_vault("Team");
    const std::string key = fresh_public_key();
    // The "padding" row has two faults, a key cut to 43 characters and the role "Admin", and the
    // key is reported. The "short" row is well-formed Base64 for 31 bytes, so it reaches the
    // length check. The role " admin" is not trimmed, which is why its sentence has two spaces.
    struct Case {
        const char* name;
        std::string key;
        std::string role;
        std::string vault;
        // The refusal has to begin with this text; what follows it, such as the decoder's reason,
        // is not compared.
        std::string sentence;
    } cases[] = {
        {"padding", key.substr(0, 43), "Admin", vault, "Invalid public key: "},
        {"url-safe", "-" + key.substr(1), "member", vault, "Invalid public key: "},
        {"short", crypto::base64_encode(std::vector<std::uint8_t>(31, 1)), "member", vault,
         "Invalid public key length: expected 32, got 31"},
        {"role", key, " admin", vault, "Unknown role:  admin"},
        {"vault", key, "member", "nope", "Vault not found: nope"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rejected("vault_invite_member", invite(c.vault, c.key, "u", c.role)).rfind(c.sentence, 0),
                  0u)
            << c.name;
    EXPECT_EQ(rejected("vault_remove_member", args({{"vault_id", "nope"}, {"user_uuid", "u"}})),
              "Vault not found: nope");
    // An empty id is treated like an unknown one, so the sentence ends right after the colon and
    // space.
    EXPECT_EQ(rejected("vault_list_members", args({{"vault_id", ""}})), "Vault not found: ");
    ok("vault_lock");
    // The vault "nope" does not exist either, yet the answer is about the lock, which is therefore
    // checked before the vault is looked up.
    EXPECT_EQ(rejected("vault_invite_member", invite("nope", key, "u", "member")), "Vault is locked");
    // The member table needs no key: a locked vault still lists its members.
    EXPECT_EQ(ok("vault_list_members", args({{"vault_id", vault}})), json(boost::json::array{}));
}

// The caller becomes a member of a vault that another user owns, with the given role.
void become_member(VaultCommands& t, const std::string& vault_id, const std::string& role) {
    auto vaults = t.state->vault_lock;
    // The lambda is a coroutine that captures by reference. That holds because block_on() waits
    // for it within this statement, while the lambda and the locals are still alive.
    t.shell->runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        // The id must name a vault that is open in the manager, since the pointer is used without
        // a check.
        vault::OpenVault* open = vault::VaultInternals::open_vault(guard->manager, vault_id);
        // The owner is replaced in the open vault's header in memory, and this function does not
        // write it to the file. Without it the caller would still be the owner, and the role in
        // the table would not decide.
        open->header.user_uuid = "someone-else";
        // REPLACE lets a test call this again with another role for the same user. The 32 equal
        // bytes and "{}" merely fill the key columns; the vault is already open, so the calls that
        // follow do not depend on them.
        auto written =
            co_await vault::vault_conn_write(*open, kAccess,
                                             "INSERT OR REPLACE INTO vault_members (user_uuid, public_key, "
                                             "wrapped_master_dek, role, added_at) "
                                             "VALUES (?, ?, ?, ?, ?)",
                                             vault::params(*guard->manager.user_uuid(), vault::Blob(32, 7),
                                                           std::string("{}"), role, std::int64_t{1}));
        // An ASSERT macro would not compile here, because it expands to a plain `return`, which a
        // coroutine does not allow.
        EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.message());
    }());
}

TEST_F(VaultCommands, RolesDecideWhoWritesAndWhoManagesMembers) {
    first_run();
    const std::string vault = make_vault("Team");
    // The item is created while the caller still owns the vault, because the read-only role set
    // next would refuse it.
    const std::string item(
        ok("vault_secret_create",
           args({{"vault_id", vault}, {"name", "n"}, {"category", "note"}, {"value", "v"}}))
            .as_string());
    const std::string key = fresh_public_key();

    become_member(*this, vault, "readonly");
    const std::string read_only = "Access denied: this vault is read-only for you";
    const std::string not_manager =
        "Access denied: only the vault's owner or an admin can manage its members";
    // Reading and listing stay open to a read-only member; the refusals start with the commands
    // that write.
    EXPECT_EQ(ok("vault_secret_read", args({{"vault_id", vault}, {"secret_id", item}})), json("v"));
    EXPECT_EQ(ok("vault_secret_list", args({{"vault_id", vault}})).as_array().size(), 1u);
    EXPECT_EQ(rejected("vault_secret_create",
                       args({{"vault_id", vault}, {"name", "n"}, {"category", "note"}, {"value", "v"}})),
              read_only);
    EXPECT_EQ(
        rejected("vault_secret_update", args({{"vault_id", vault}, {"secret_id", item}, {"value", "w"}})),
        read_only);
    EXPECT_EQ(rejected("vault_secret_delete", args({{"vault_id", vault}, {"secret_id", item}})), read_only);
    // Sharing an item counts as a write to the vault, so it is refused with the read-only sentence
    // and not with the one about managing members.
    EXPECT_EQ(rejected("vault_share_item", args({{"vault_id", vault},
                                                 {"secret_id", item},
                                                 {"recipient_uuid", "b"},
                                                 {"recipient_public_key", key}})),
              read_only);
    EXPECT_EQ(rejected("vault_invite_member", invite(vault, key, "u", "member")), not_manager);
    EXPECT_EQ(rejected("vault_remove_member", args({{"vault_id", vault}, {"user_uuid", "u"}})), not_manager);

    become_member(*this, vault, "member");
    EXPECT_EQ(ok("vault_secret_update", args({{"vault_id", vault}, {"secret_id", item}, {"value", "w"}})),
              json(nullptr));
    // A plain member may change items but not the member list: writing and managing are separate
    // rights, and of the three roles tried here the admin is the one that may manage.
    EXPECT_EQ(rejected("vault_invite_member", invite(vault, key, "u", "member")), not_manager);

    become_member(*this, vault, "admin");
    EXPECT_TRUE(ok("vault_invite_member", invite(vault, key, "u", "readonly")).is_object());
    EXPECT_TRUE(ok("vault_remove_member", args({{"vault_id", vault}, {"user_uuid", "u"}})).is_string());
}

TEST_F(VaultCommands, AcceptingAnInvitationNeedsTheCloudService) {
    first_run();
    EXPECT_EQ(rejected("vault_accept_invite", args({{"sync_url", "libsql://team.turso.io"}, {"token", "t"}})),
              "Sync error: Failed to connect to Turso: no cloud database client is available in this build");
    // The failed connection leaves no half-added vault behind.
    EXPECT_EQ(ok("vault_list"), json(boost::json::array{}));
}

TEST_F(VaultCommands, ItemOffers) {
    first_run();
    const std::string vault = make_vault("Work");
    const std::string key = fresh_public_key();
    // Creates a note and returns its id, which the command answers as a plain string.
    auto item = [&](const std::string& name) {
        return std::string(
            ok("vault_secret_create",
               args({{"vault_id", vault}, {"name", name}, {"category", "note"}, {"value", "v"}}))
                .as_string());
    };
    const std::string item_1 = item("one");
    const std::string item_2 = item("two");
    auto share = [&](const std::string& secret, const std::string& recipient, const char* hours) {
        std::string a = args({{"vault_id", vault},
                              {"secret_id", secret},
                              {"recipient_uuid", recipient},
                              {"recipient_public_key", key}});
        // The closing brace is cut off and the hours are added as raw JSON, so "24" arrives as the
        // number 24 and not as a string. A null `hours` leaves the key out, which gives an offer
        // that does not expire.
        if (hours) a = a.substr(0, a.size() - 1) + R"(,"expires_in_hours":)" + hours + "}";
        return a;
    };
    const json first = ok("vault_share_item", share(item_1, "bob", nullptr));
    EXPECT_EQ(first.at("secretId"), json(item_1));
    EXPECT_EQ(first.at("recipientUuid"), json("bob"));
    EXPECT_EQ(first.at("syncUrl"), json(nullptr));
    EXPECT_EQ(first.at("expiresAt"), json(nullptr));
    const json second = ok("vault_share_item", share(item_1, "carol", "24"));
    // The same item went to "carol" without trouble, so it is the repeated pair of item and
    // recipient that the database refuses.
    EXPECT_EQ(rejected("vault_share_item", share(item_1, "bob", nullptr)).rfind("Database error: ", 0), 0u);
    // The share wraps the item's own data key: an id the vault does not hold has none.
    EXPECT_EQ(rejected("vault_share_item", share("item-9", "bob", nullptr)), "Secret not found: item-9");
    // Negative hours are refused as an invalid argument, so no offer with an expiry in the past is
    // stored.
    EXPECT_EQ(
        rejected("vault_share_item", share(item_2, "bob", "-1")).rfind("invalid args `expires_in_hours`", 0),
        0u);

    const json list = ok("vault_list_shared_items", args({{"vault_id", vault}}));
    // The three refused calls left nothing behind: just the offers to "bob" and "carol" are
    // listed.
    ASSERT_EQ(list.as_array().size(), 2u);
    // The entries are told apart by recipient, so the test does not depend on the order of the
    // list. Times are in seconds: 24 hours are 24 * 3600 = 86400.
    for (const auto& item : list.as_array()) {
        if (item.at("recipientUuid") == json("carol"))
            EXPECT_EQ(item.at("expiresAt").as_int64(), item.at("createdAt").as_int64() + 86400);
        else
            EXPECT_EQ(item.at("expiresAt"), json(nullptr));
    }
    const std::string share_id(first.at("shareId").as_string());
    EXPECT_EQ(ok("vault_revoke_shared_item", args({{"vault_id", vault}, {"share_id", share_id}})),
              json(nullptr));
    // Revoking the same offer twice resolves both times, and the offer to "carol" is still there
    // afterwards.
    EXPECT_EQ(ok("vault_revoke_shared_item", args({{"vault_id", vault}, {"share_id", share_id}})),
              json(nullptr));
    EXPECT_EQ(ok("vault_list_shared_items", args({{"vault_id", vault}})).as_array().size(), 1u);
    EXPECT_EQ(rejected("vault_list_shared_items", args({{"vault_id", "nope"}})), "Vault not found: nope");
    // Neither vault exists, and the sentence names "a": the source is looked up before the target.
    EXPECT_EQ(rejected("vault_accept_shared_item",
                       args({{"source_vault_id", "a"}, {"share_id", "s-9"}, {"target_vault_id", "b"}})),
              "Vault not found: a");
    // Offers to others are not this user's received shares.
    EXPECT_EQ(ok("vault_list_received_shares"), json(boost::json::array{}));
    (void)second;
}

TEST_F(VaultCommands, CloudServiceAccount) {
    first_run();
    EXPECT_EQ(ok("vault_get_turso_config"), boost::json::parse("[null,null]"));
    // Both settings are missing here and the organization is reported first; the token is named
    // once the organization is set.
    EXPECT_EQ(rejected("turso_create_database", args({{"db_name", "x"}})),
              "Turso organization not configured");
    // These settings are saved first to show that storing the account later keeps the unrelated
    // "theme".
    ok("vault_save_settings", R"({"settings":{"syncEnabled":false,"theme":"dark"}})");
    // The organization is kept with its spaces, unlike the label of a security key. Without a
    // token, sync stays off; it is switched on below, when both values are present.
    EXPECT_EQ(ok("vault_set_turso_config", R"({"org":"  acme ","token":null})"), json(nullptr));
    EXPECT_EQ(ok("vault_get_turso_config"), boost::json::parse(R"(["  acme ",null])"));
    EXPECT_EQ(ok("vault_get_settings").at("syncEnabled"), json(false));
    EXPECT_EQ(rejected("turso_create_database_token", args({{"db_name", "x"}})),
              "Turso API token not configured");
    ok("vault_set_turso_config", R"({"org":"acme","token":"tok"})");
    const json settings = ok("vault_get_settings");
    EXPECT_EQ(settings.at("syncEnabled"), json(true));
    EXPECT_EQ(settings.at("theme"), json("dark"));
    ok("vault_lock");
    // A locked vault answers like one with no account saved, so the nulls do not mean that the
    // account is gone. Writing is rejected instead.
    EXPECT_EQ(ok("vault_get_turso_config"), boost::json::parse("[null,null]"));
    EXPECT_EQ(rejected("vault_set_turso_config", R"({"org":"acme"})").rfind("Vault not unlocked: ", 0), 0u);
}

}  // namespace
}  // namespace quorv::ipc::testing

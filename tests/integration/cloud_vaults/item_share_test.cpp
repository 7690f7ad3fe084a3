// One saved session shared from one user to another through a cloud vault both can reach: the
// recipient holds the vault's database (its address and token) without being a member, lists the
// share, takes it into a vault of its own and reads the session's password there; a third user,
// a share whose wrapped key was altered in the database, and a withdrawn share are refused.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "instance.hpp"

namespace quorv::cloudtest {
namespace {

using json = boost::json::value;
using boost::json::object;

constexpr const char* kSessionPassword = "s3cret-Pa55 word";

class ItemShareTest : public CloudVaultTest {
  protected:
    void SetUp() override {
        CloudVaultTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sharer = start(home_a);
        recipient = start(home_b);
        sharer_uuid = sharer->first_run("sharer's password");
        recipient_uuid = recipient->first_run("recipient's password");
        token = server->make_token();
        const json team = sharer->ok(
            "vault_create",
            {{"name", "Team"}, {"vault_type", "shared"}, {"sync_url", front->url()}, {"sync_token", token}});
        ASSERT_TRUE(team.is_object());
        team_vault = std::string(team.at("id").as_string());
        object session = new_session("db-prod");
        session["authMethod"] = object{{"type", "Password"}, {"password", kSessionPassword}};
        session["vaultId"] = team_vault;
        const json created = sharer->ok("session_create", session);
        ASSERT_TRUE(created.is_object());
        session_id = std::string(created.at("id").as_string());
    }

    // The share of the session with `who` (user id and public key): its share id.
    std::string share_with(const std::string& uuid, const std::string& key) {
        const json share =
            sharer->ok("session_share",
                       {{"session_id", session_id}, {"recipient_uuid", uuid}, {"recipient_public_key", key}});
        if (!share.is_object()) return "";
        EXPECT_EQ(share.at("secretId"), json(session_id));
        EXPECT_EQ(share.at("syncUrl"), json(front->url()));
        return std::string(share.at("shareId").as_string());
    }

    // `who` opens the cloud database under its own id `as`, as the sharer handed it over, and makes
    // a private vault of its own; that vault's id.
    std::string reach(Instance& who, const std::string& as) {
        const json opened =
            who.ok("vault_open", {{"vault_id", as}, {"sync_url", front->url()}, {"token", token}});
        EXPECT_TRUE(opened.is_object());
        const json own = who.ok("vault_create", {{"name", "Mine"}, {"vault_type", "private"}});
        return own.is_object() ? std::string(own.at("id").as_string()) : "";
    }

    static object accept(const std::string& source, const std::string& share, const std::string& target) {
        return {{"source_vault_id", source}, {"share_id", share}, {"target_vault_id", target}};
    }

    std::unique_ptr<Instance> sharer;
    std::unique_ptr<Instance> recipient;
    std::string sharer_uuid;
    std::string recipient_uuid;
    std::string token;
    std::string team_vault;
    std::string session_id;
};

TEST_F(ItemShareTest, TheRecipientTakesTheSessionAndReadsItsPasswordAndNoOtherUserCan) {
    const std::string share_id = share_with(recipient_uuid, recipient->public_key());
    ASSERT_FALSE(share_id.empty());
    const auto stored = server_rows("SELECT wrapped_dek FROM shared_items");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0][0], "{}") << "the share carries the session's data key for the recipient";
    EXPECT_EQ(stored[0][0].find(kSessionPassword), std::string::npos);

    const std::string mine = reach(*recipient, "from-team");
    ASSERT_FALSE(mine.empty());
    // Not a member: the vault's own items stay closed to the recipient.
    EXPECT_EQ(
        recipient->rejected("vault_secret_read", {{"vault_id", "from-team"}, {"secret_id", session_id}}),
        "Vault not unlocked: from-team");

    const json received = recipient->ok("vault_list_received_shares");
    ASSERT_TRUE(received.is_array());
    ASSERT_EQ(received.as_array().size(), 1u);
    const json& offer = received.as_array()[0];
    EXPECT_EQ(offer.at("shareId"), json(share_id));
    EXPECT_EQ(offer.at("secretId"), json(session_id));
    EXPECT_EQ(offer.at("secretName"), json("db-prod"));
    EXPECT_EQ(offer.at("sharerUuid"), json(sharer_uuid));
    EXPECT_EQ(offer.at("vaultId"), json("from-team"));

    EXPECT_EQ(recipient->ok("vault_accept_shared_item", accept("from-team", share_id, mine)), json(share_id));
    EXPECT_EQ(session_names(*recipient), std::vector<std::string>{"db-prod"});
    // The session is the recipient's now, in the vault it was taken into: listing it and reading it
    // name that one vault.
    const json listed = recipient->ok("session_list");
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(listed.as_array()[0].at("vault_id"), json(mine));
    const json got = recipient->ok("session_get", {{"sessionId", session_id}});
    ASSERT_TRUE(got.is_object()) << got;
    EXPECT_EQ(got.at("vault_id"), json(mine));
    EXPECT_EQ(got.at("name"), json("db-prod"));
    // Also once the vault it came from is no longer open here (as after a restart).
    EXPECT_EQ(recipient->ok("vault_close", {{"vault_id", "from-team"}}), json(nullptr));
    EXPECT_EQ(recipient->ok("session_get", {{"sessionId", session_id}}).at("vault_id"), json(mine));
    EXPECT_EQ(recipient->ok("session_list").as_array()[0].at("vault_id"), json(mine));
    recipient->ok("vault_open", {{"vault_id", "from-team"}, {"sync_url", front->url()}, {"token", token}});
    // The sharer's own copy still names the sharer's vault.
    EXPECT_EQ(sharer->ok("session_get", {{"sessionId", session_id}}).at("vault_id"), json(team_vault));
    const json record = recipient->ok("vault_secret_read", {{"vault_id", mine}, {"secret_id", session_id}});
    ASSERT_TRUE(record.is_string());
    const json session = boost::json::parse(record.as_string());
    ASSERT_TRUE(session.is_object()) << record;
    boost::system::error_code missing;
    const json* password = session.find_pointer("/auth_method/password", missing);
    ASSERT_NE(password, nullptr) << record;
    EXPECT_EQ(*password, json(kSessionPassword)) << record;

    // A third user who holds the same database: nothing is listed for it and accepting is refused.
    test::TempHome home_c;
    auto third = start(home_c);
    third->first_run("third's password");
    const std::string theirs = reach(*third, "from-team");
    EXPECT_EQ(third->ok("vault_list_received_shares"), json(boost::json::array{}));
    EXPECT_EQ(third->rejected("vault_accept_shared_item", accept("from-team", share_id, theirs)),
              "Access denied: this shared item was offered to another user");
    EXPECT_EQ(third->ok("vault_secret_list", {{"vault_id", theirs}}), json(boost::json::array{}));
}

TEST_F(ItemShareTest, AnAlteredOrEndedShareAndAWithdrawnOneAreRefusedWithASentence) {
    const std::string share_id = share_with(recipient_uuid, recipient->public_key());
    ASSERT_FALSE(share_id.empty());
    const std::string mine = reach(*recipient, "from-team");
    const auto stored = server_rows("SELECT wrapped_dek FROM shared_items");
    ASSERT_EQ(stored.size(), 1u);
    const std::string original = stored[0][0];
    ASSERT_EQ(original.find('\''), std::string::npos);

    // The wrapped key with one byte of its ciphertext (or its nonce) changed.
    auto altered = [&](const char* field) {
        json key = boost::json::parse(original);
        auto& first = key.as_object().at(field).as_array()[0];
        first = (first.to_number<int>() + 1) % 256;
        return "UPDATE shared_items SET wrapped_dek = '" + boost::json::serialize(key) + "'";
    };
    struct Case {
        std::string change;  // made in the database itself, past both users
        bool listed;
        std::string sentence;  // the refusal begins with it
    };
    const std::vector<Case> cases = {
        {altered("ciphertext"), true,
         "Decryption error: the shared item's key does not open with your identity key"},
        {altered("nonce"), true,
         "Decryption error: the shared item's key does not open with your identity key"},
        {"UPDATE shared_items SET wrapped_dek = '{}'", true,
         "This shared item carries no key for you (it was shared by an earlier version of Quorv)"},
        {"UPDATE shared_items SET wrapped_dek = '" + std::string(5000, '[') + "'", true,
         "This shared item carries no key for you"},
        {"UPDATE secrets SET ciphertext = zeroblob(length(ciphertext))", true,
         "Decryption error: the shared item has changed since it was shared, or was altered"},
        {"UPDATE shared_items SET expires_at = 1", false, "This shared item has expired"},
    };
    const auto record_before = server_rows("SELECT hex(ciphertext) FROM secrets");
    ASSERT_EQ(record_before.size(), 1u);
    for (const Case& c : cases) {
        server_rows(c.change);
        EXPECT_EQ(recipient->ok("vault_list_received_shares").as_array().size(), c.listed ? 1u : 0u)
            << c.change;
        const std::string refused =
            recipient->rejected("vault_accept_shared_item", accept("from-team", share_id, mine));
        EXPECT_EQ(refused.rfind(c.sentence, 0), 0u) << c.change << " -> " << refused;
        EXPECT_EQ(recipient->ok("vault_secret_list", {{"vault_id", mine}}), json(boost::json::array{}))
            << c.change;
        server_rows("UPDATE shared_items SET wrapped_dek = '" + original + "', expires_at = NULL");
        server_rows("UPDATE secrets SET ciphertext = unhex('" + record_before[0][0] + "')");
    }

    // Withdrawn by the sharer: the share is gone for the recipient.
    EXPECT_EQ(sharer->ok("vault_revoke_shared_item", {{"vault_id", team_vault}, {"share_id", share_id}}),
              json(nullptr));
    EXPECT_EQ(recipient->ok("vault_list_received_shares"), json(boost::json::array{}));
    const std::string gone =
        recipient->rejected("vault_accept_shared_item", accept("from-team", share_id, mine));
    EXPECT_EQ(gone,
              "Shared item not found: " + share_id + " (it was withdrawn, or never shared from this vault)");
    EXPECT_EQ(session_names(*recipient), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorv::cloudtest

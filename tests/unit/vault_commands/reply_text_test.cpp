// The vault commands' replies byte for byte: member order, null for an absent value, members left
// out when empty, and the key the page reads ("offline") stay as the page has always received them.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "crypto/encoding.hpp"
#include "crypto/x25519.hpp"
#include "support.hpp"
#include "vault/settings.hpp"

namespace quorv::ipc::testing {
namespace {

// Replies are compared as raw text because parsed Boost.JSON objects compare equal whatever their
// member order, which would hide a reordering.
class ReplyText : public VaultCommands {
  public:
    // The check here is non-fatal: a rejected call is recorded with its command and arguments, and
    // the rejection text is still returned, so the caller's own comparison runs on it too.
    std::string text(const std::string& command, const std::string& arguments = "{}") {
        auto answer = shell->call(command, arguments);
        EXPECT_TRUE(answer.resolved) << command << " " << arguments << " -> " << answer.json;
        return answer.json;
    }
};

TEST_F(ReplyText, Vaults) {
    first_run();
    // The quote and the line break in the name make the reply depend on JSON escaping.
    const std::string created = text("vault_create", args({{"name", "Wo\"rk\n"}, {"vault_type", "private"}}));
    const std::string id(boost::json::parse(created).at("id").as_string());
    // Inside the raw literals the backslashes are literal characters, so this expects the escaped
    // form on the wire, not a real line break. The id differs between vaults, so it is spliced in
    // from the first reply.
    const std::string work = R"({"id":")" + id +
                             R"(","name":"Wo\"rk\n","vaultType":"private","memberCount":null,)"
                             R"("secretCount":0,"lastSync":null,"offline":false})";
    EXPECT_EQ(created, work);
    EXPECT_EQ(text("vault_open", args({{"vault_id", id}})), work);
    // Only containment is checked: the entry must have the same bytes as the create and open
    // replies, wherever it stands in the array.
    const std::string list = text("vault_list");
    EXPECT_NE(list.find(work), std::string::npos) << list;
    EXPECT_EQ(list.front(), '[');

    // A shared vault with no members counts 0, while the private one above answers null, so the
    // two cases must stay distinct.
    const std::string team = text("vault_create", args({{"name", "Team"}, {"vault_type", "shared"}}));
    EXPECT_NE(team.find(R"(,"vaultType":"shared","memberCount":0,"secretCount":0,)"), std::string::npos)
        << team;
    EXPECT_EQ(text("vault_duplicates"), "[]");
}

TEST_F(ReplyText, PairsAndEmptyLists) {
    first_run();
    EXPECT_EQ(text("vault_get_personal_sync"), "[null,null]");
    EXPECT_EQ(text("vault_get_turso_config"), "[null,null]");
    // Half a pair is accepted: the org is kept and the null token reads back as null, not as an
    // empty string.
    EXPECT_EQ(text("vault_set_turso_config", R"({"org":"a\"c","token":null})"), "null");
    EXPECT_EQ(text("vault_get_turso_config"), R"(["a\"c",null])");
    EXPECT_EQ(text("vault_list_received_shares"), "[]");
}

TEST_F(ReplyText, MembersAndOffers) {
    first_run();
    const std::string vault = make_vault("Team");
    const std::string key = crypto::base64_encode(crypto::x25519_generate().public_key);
    EXPECT_EQ(text("vault_list_members", args({{"vault_id", vault}})), "[]");
    // With no sync address the invitation carries empty strings, whereas the item offer further
    // down writes null for its syncUrl.
    EXPECT_EQ(text("vault_invite_member", args({{"vault_id", vault},
                                                {"invitee_public_key", key},
                                                {"invitee_uuid", "user-b"},
                                                {"role", "member"}})),
              R"({"vaultId":")" + vault + R"(","syncUrl":"","token":""})");
    const std::string members = text("vault_list_members", args({{"vault_id", vault}}));
    // The time comes from the reply itself, so the comparison pins its place and its plain integer
    // form, not its value.
    const auto added = boost::json::parse(members).as_array().at(0).at("addedAt").as_int64();
    EXPECT_EQ(members, R"([{"userUuid":"user-b","publicKey":")" + key + R"(","role":"member","addedAt":)" +
                           std::to_string(added) + "}]");

    // An offer wraps the item's own key: the item is there.
    const std::string item =
        boost::json::parse(
            text("vault_secret_create",
                 args({{"vault_id", vault}, {"name", "n"}, {"category", "note"}, {"value", "v"}})))
            .as_string()
            .c_str();
    const std::string offer = text("vault_share_item", args({{"vault_id", vault},
                                                             {"secret_id", item},
                                                             {"recipient_uuid", "bob"},
                                                             {"recipient_public_key", key}}));
    const std::string share_id(boost::json::parse(offer).at("shareId").as_string());
    EXPECT_EQ(offer, R"({"shareId":")" + share_id + R"(","secretId":")" + item +
                         R"(","recipientUuid":"bob","syncUrl":null,"expiresAt":null})");
    // The listing calls the share "id" where the offer said "shareId", and it has createdAt but no
    // syncUrl.
    const std::string items = text("vault_list_shared_items", args({{"vault_id", vault}}));
    const auto created = boost::json::parse(items).as_array().at(0).at("createdAt").as_int64();
    EXPECT_EQ(items, R"([{"id":")" + share_id + R"(","secretId":")" + item +
                         R"(","recipientUuid":"bob",)"
                         R"("expiresAt":null,"createdAt":)" +
                         std::to_string(created) + "}]");
}

TEST_F(ReplyText, Settings) {
    first_run();
    const std::string before = text("vault_get_settings");
    EXPECT_EQ(text("vault_save_settings", R"({"settings":{"syncEnabled":false,"theme":"dark"}})"), "null");
    const std::string after = text("vault_get_settings");
    // Without this, a save that changed nothing could leave the loop below checking the same text
    // twice.
    EXPECT_NE(after, before);
    EXPECT_NE(after.find(R"("theme":"dark")"), std::string::npos) << after;
    // The stored settings' own writer, unchanged.
    for (const std::string& reply : {before, after}) {
        // Parsing a reply and writing it again must give identical bytes, both for the settings
        // before any save and for the saved ones.
        auto settings = vault::parse_app_settings(reply);
        ASSERT_TRUE(settings) << settings.message();
        EXPECT_EQ(reply, vault::app_settings_json(*settings));
    }
}

}  // namespace
}  // namespace quorv::ipc::testing

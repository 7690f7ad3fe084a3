// The backup document: what the writer puts out and what the strict reader takes or refuses.
#include <gtest/gtest.h>

#include <string>

#include "backup/bundle.hpp"
#include "vault/vault_records.hpp"

namespace quorv::backup {
namespace {

// Raw JSON that document() splices in unchanged. The empty strings are present values, while
// secret_key is an explicit null and so reads as absent.
const std::string kIdentity =
    R"({"user_uuid":"u1","salt":"c2FsdA==","encrypted_key":"","nonce":"","public_key":"cGs=","secret_key":null})";
// The vault type is itself JSON text held in a string, so after reading it still has its quotes:
// "Private". The member has no inviter_public_key at all, which ReadsOptionalPartsAsAbsent relies
// on.
const std::string kVault =
    R"({"vault_id":"v1","name":"Work","vault_type":"\"Private\"","is_internal":false,)"
    R"("header":{"id":"v1","name":"Work","salt":"AA==","user_uuid":"u1","created_at":5,"vault_type":"\"Private\"","wrapped_master_dek":""},)"
    R"("secrets":[{"id":"s1","name":"n","category":"note","nonce":"AA==","ciphertext":"AA==","wrapped_dek_json":"{}","created_at":1,"updated_at":2}],)"
    R"("members":[{"user_uuid":"m","public_key":"AA==","wrapped_master_dek_json":"{}","role":"member","added_at":3}]})";

// Arguments go in as raw JSON tokens, so a caller can pass 7.0 or a quoted "7" to test the number
// rules. A tail must bring its own leading comma; an empty one leaves out both optional keys.
std::string document(const std::string& version = "1", const std::string& exported_at = "7",
                     const std::string& tail = R"(,"sync_config":null,"app_settings":null)") {
    return R"({"version":)" + version + R"(,"exported_at":)" + exported_at + R"(,"identity":)" + kIdentity +
           R"(,"vaults":[)" + kVault + "]" + tail + "}";
}

// The version, secrets, members and both optional parts keep their defaults, so the written text
// has to show 1, empty lists and nulls for them.
ExportBundle record_sample() {
    ExportBundle b;
    b.exported_at = 1700000000;
    b.identity = {"u1", "c2FsdA==", "ZW5j", "bm9uY2U=", "cGs=", std::nullopt};
    ExportedVault v;
    v.vault_id = "v1";
    v.name = "Work";
    v.vault_type = R"({"Shared":{"members":["a","b"]}})";
    v.header = {"v1", "Work", "AA==", "u1", 5, v.vault_type, ""};
    b.vaults.push_back(v);
    return b;
}

TEST(BundleRecords, WritesEveryMemberInOrderWithNullsAndEmptyLists) {
    const std::string text = bundle_json(record_sample());
    // The comparison is byte for byte, so it fixes the key order and the spacing too. Reordering
    // members in the writer breaks it even though the reader would accept the result.
    EXPECT_EQ(
        text,
        R"({"version":1,"exported_at":1700000000,"identity":{"user_uuid":"u1","salt":"c2FsdA==",)"
        R"("encrypted_key":"ZW5j","nonce":"bm9uY2U=","public_key":"cGs=","secret_key":null},)"
        R"("vaults":[{"vault_id":"v1","name":"Work","vault_type":"{\"Shared\":{\"members\":[\"a\",\"b\"]}}",)"
        R"("is_internal":false,"header":{"id":"v1","name":"Work","salt":"AA==","user_uuid":"u1",)"
        R"("created_at":5,"vault_type":"{\"Shared\":{\"members\":[\"a\",\"b\"]}}","wrapped_master_dek":""},)"
        R"("secrets":[],"members":[]}],"sync_config":null,"app_settings":null})");
    auto back = parse_bundle(text);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, record_sample());
    // The vault type text still reads as a vault type.
    auto type = vault::parse_vault_type(back->vaults[0].vault_type);
    ASSERT_TRUE(type.ok());
    EXPECT_TRUE(type->shared());
}

TEST(BundleRecords, ReadsOptionalPartsAsAbsent) {
    // The two texts differ only in the tail: the first carries explicit nulls, the second lacks
    // the keys. Both must give the same absent values.
    for (const std::string& text : {document(), document("1", "7", "")}) {
        auto b = parse_bundle(text);
        ASSERT_TRUE(b.ok()) << b.message();
        EXPECT_FALSE(b->sync_config);
        EXPECT_FALSE(b->app_settings);
        EXPECT_FALSE(b->identity.secret_key);
        EXPECT_FALSE(b->vaults[0].members[0].inviter_public_key);
    }
}

TEST(BundleRecords, AcceptsOrRefusesDocuments) {
    struct Case {
        std::string text;
        bool accepted;
        std::string reason;  // a part of the refusal
    };
    // A number equal to seven is still refused when written as 7e0 or 7.0. The version behaves as
    // an unsigned sixteen-bit value: 65535 reads, 70000 and -1 do not. An empty reason means that
    // only the refusal matters, not its wording.
    const Case cases[] = {
        {document() + " \n\t", true, ""},
        {document() + "x", false, "trailing characters"},
        {document("1", "7e0"), false, ""},
        {document("1", "7.0"), false, ""},
        {document("1", "\"7\""), false, "invalid type"},
        {document("70000"), false, ""},
        {document("-1"), false, ""},
        {document("65535"), true, ""},  // any version in range reads
        // an extra key, even a whole record, is dropped
        {document("1", "7", R"(,"sync_config":null,"extra":{"identity":{}},"app_settings":null)"), true, ""},
        // a key twice is refused, even with equal values or a first null
        {document("1", "7", R"(,"sync_config":null,"sync_config":null)"), false,
         "duplicate field `sync_config`"},
        {document("1", "7", R"(,"version":1)"), false, "duplicate field `version`"},
    };
    for (const Case& c : cases) {
        auto b = parse_bundle(c.text);
        EXPECT_EQ(b.ok(), c.accepted) << c.text;
        if (!b.ok()) {
            // Searching for an empty reason finds it at position 0, so those cases pass with
            // whatever message came back.
            EXPECT_NE(b.message().find(c.reason), std::string::npos) << b.message();
        }
    }
}

TEST(BundleRecords, OldNamesOfWrappedKeysAreRefusedForTheMissingField) {
    std::string secret_old = document();
    // 16 is the length of wrapped_dek_json, so the whole key is swapped and its quotes stay. The
    // shorter key then counts as an unknown one and is dropped, which leaves the required field
    // missing.
    secret_old.replace(secret_old.find("wrapped_dek_json"), 16, "wrapped_dek");
    auto a = parse_bundle(secret_old);
    ASSERT_FALSE(a.ok());
    EXPECT_NE(a.message().find("missing field `wrapped_dek_json`"), std::string::npos) << a.message();

    std::string member_old = document();
    // The header also has a wrapped_master_dek key, earlier in the text, but without the _json
    // ending. The search therefore passes over it and changes the member's key, 23 characters
    // long.
    member_old.replace(member_old.find("wrapped_master_dek_json"), 23, "wrapped_master_dek");
    auto b = parse_bundle(member_old);
    ASSERT_FALSE(b.ok());
    EXPECT_NE(b.message().find("missing field `wrapped_master_dek_json`"), std::string::npos) << b.message();
}

TEST(BundleRecords, ArrayFormMayLeaveOutOnlyTheOptionalTail) {
    // Values stand in the order of the object form. Five of the six are given; the last,
    // secret_key, is left out.
    const std::string identity_array = R"(["u1","c2FsdA==","","","cGs="])";
    // Version 1, time 7, the identity and an empty vault list are four of six places. The two
    // optional parts at the end may be missing, but a required one before them may not.
    auto ok = parse_bundle(R"([1,7,)" + identity_array + R"(,[]])");
    ASSERT_TRUE(ok.ok()) << ok.message();
    EXPECT_FALSE(ok->identity.secret_key);
    EXPECT_FALSE(ok->sync_config);
    EXPECT_FALSE(parse_bundle(R"([1,7,)" + identity_array + "]").ok());                    // vaults missing
    EXPECT_FALSE(parse_bundle(R"([1,7,)" + identity_array + R"(,[],null,null,1])").ok());  // too long
}

TEST(BundleRecords, InternalNamesBeginWithTwoUnderscores) {
    EXPECT_TRUE(is_internal_name("__settings__"));
    EXPECT_TRUE(is_internal_name("__"));
    EXPECT_FALSE(is_internal_name("_work"));
    EXPECT_FALSE(is_internal_name("work__"));
    EXPECT_FALSE(is_internal_name("_"));
}

TEST(BundleRecords, PreviewCountsVaultsAndRows) {
    // Three vaults result: the sample with 3 secrets, an empty one and an internal one with 4.
    // That gives 7 secrets in all, of which 3 lie outside the internal vault.
    ExportBundle b = record_sample();
    b.vaults[0].secrets.resize(3);
    b.vaults.push_back(ExportedVault{});
    b.sync_config = ExportedSyncConfig{};
    ExportedVault settings;
    settings.name = "__settings__";
    settings.is_internal = true;
    settings.secrets.resize(4);
    b.vaults.push_back(settings);
    const BackupPreview p = preview_of(b);
    EXPECT_EQ(p.vaultCount, 3u);
    EXPECT_EQ(p.secretCount, 7u);
    // What the page shows: the vaults a user sees and their items.
    EXPECT_EQ(p.userVaultCount, 2u);
    // The 4 rows of __settings__ are left out here, though secretCount above includes them.
    EXPECT_EQ(p.userSecretCount, 3u);
    EXPECT_TRUE(p.hasSyncConfig);
    EXPECT_EQ(p.userUuid, "u1");
    EXPECT_EQ(p.exportedAt, 1700000000);
}

}  // namespace
}  // namespace quorv::backup

// The identity file and unlock file records: the written form and the reader's rules.
#include <gtest/gtest.h>

#include "identity/identity_file.hpp"
#include "identity/records.hpp"
#include "identity/unlock_file.hpp"
#include "records/records.hpp"
#include "support.hpp"

namespace quorv::identity {
namespace {

// Unset values are written as null and empty containers as {} or [], so no key is ever left out.
// The comparison also fixes the key order, the two-space indent and the missing final line break.
TEST(IdentityRecords, WrittenFormHasNineKeysInOrderNullsAndEmptyContainers) {
    StoredIdentity id{"u", "s", "e", "n", "p", std::nullopt, std::nullopt, {}, {}};
    EXPECT_EQ(records::to_json_pretty(id),
              "{\n"
              "  \"user_uuid\": \"u\",\n"
              "  \"salt\": \"s\",\n"
              "  \"encrypted_key\": \"e\",\n"
              "  \"nonce\": \"n\",\n"
              "  \"public_key\": \"p\",\n"
              "  \"personal_sync_url\": null,\n"
              "  \"personal_sync_token\": null,\n"
              "  \"internal_vault_ids\": {},\n"
              "  \"user_vaults\": []\n"
              "}");
}

struct ReadCase {
    const char* text;
    const char* error;  // empty: reads
};

class IdentityReading : public ::testing::TestWithParam<ReadCase> {};

// Keys may come in any order, unknown ones are skipped, and the sync fields, vault ids and user
// vaults may be absent. A repeated record field is refused even when its first value was null.
// With both salt and nonce missing, the error names salt, the earlier field. White space may
// follow the object, but other text may not.
TEST_P(IdentityReading, FollowsTheReaderRules) {
    auto read = records::from_json<StoredIdentity>(GetParam().text);
    if (std::string(GetParam().error).empty()) {
        EXPECT_TRUE(read.ok()) << read.message();
    } else {
        ASSERT_FALSE(read.ok());
        // Every reader error ends with the position; the reason before it is fixed.
        EXPECT_TRUE(read.message().starts_with(GetParam().error)) << read.message();
        EXPECT_NE(read.message().find(" at line "), std::string::npos) << read.message();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityReading,
    ::testing::Values(
        ReadCase{
            R"({"public_key":"p","nonce":"n","x":[1,{"y":null}],"encrypted_key":"e","salt":"s","user_uuid":"u"})",
            ""},
        ReadCase{"{\"user_uuid\":\"u\",\"salt\":\"s\",\"encrypted_key\":\"e\",\"nonce\":\"n\",\"public_key\":"
                 "\"p\",\n"
                 "\"personal_sync_url\":null,\"personal_sync_url\":\"x\"}",
                 "duplicate field `personal_sync_url`"},
        ReadCase{"{\"user_uuid\":\"u\",\"encrypted_key\":\"e\",\"public_key\":\"p\"\n}",
                 "missing field `salt` at line 2 column 1"},
        ReadCase{
            R"({"user_uuid":"u","salt":"s","encrypted_key":"e","nonce":"n","public_key":"p","user_vaults":[{"id":"a","name":"b"}]})",
            "missing field `vault_type`"},
        ReadCase{
            R"({"user_uuid":"u","salt":"s","encrypted_key":"e","nonce":"n","public_key":"p","user_vaults":[{"id":"a","name":"b","vault_type":"private"}],"internal_vault_ids":{"__a__":"1","__a__":"2"}})",
            ""},
        ReadCase{R"({"user_uuid":5,"salt":"s","encrypted_key":"e","nonce":"n","public_key":"p"})",
                 "invalid type: integer `5`, expected a string"},
        ReadCase{"{\"user_uuid\":\"u\",\"salt\":\"s\",\"encrypted_key\":\"e\",\"nonce\":\"n\",\"public_key\":"
                 "\"p\"}\n \r\t",
                 ""},
        ReadCase{R"({"user_uuid":"u","salt":"s","encrypted_key":"e","nonce":"n","public_key":"p"} x)",
                 "trailing characters"}));

// Repeated keys are refused for the record's own fields but not inside this map, where the second
// value "2" replaces "1".
TEST(IdentityRecords, LaterInternalVaultIdWins) {
    auto read = records::from_json<StoredIdentity>(
        R"({"user_uuid":"u","salt":"s","encrypted_key":"e","nonce":"n","public_key":"p","internal_vault_ids":{"__a__":"1","__a__":"2"}})");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->internal_vault_ids.at("__a__"), "2");
}

// Reading is lenient and writing is complete: an absent proven becomes false, an absent created 0
// and an absent challenge an empty string, while the written form spells out even false and the
// empty list.
TEST(UnlockRecords, MissingOptionalKeysTakeDefaultsAndEveryKeyIsWritten) {
    auto read = records::from_json<Unlockers>(
        R"({"user_uuid":"u","fido_salt":"f","extra":1,"seals":[{"id":"i","kind":"fido2","label":"l","nonce":"n","ciphertext":"c"}]})");
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_FALSE(read->proven);
    EXPECT_EQ(read->seals.at(0).created, 0);
    EXPECT_EQ(read->seals.at(0).challenge, "");
    Unlockers empty{"u", false, "f", {}};
    EXPECT_EQ(
        records::to_json_pretty(empty),
        "{\n  \"user_uuid\": \"u\",\n  \"proven\": false,\n  \"fido_salt\": \"f\",\n  \"seals\": []\n}");
}

// A null list is not treated like a missing key: it is a value of the wrong type and refuses the
// whole record.
TEST(UnlockRecords, NullSealsMissingSaltAndRepeatedKeysAreRefused) {
    for (const char* text : {R"({"user_uuid":"u","fido_salt":"f","seals":null})", R"({"user_uuid":"u"})",
                             R"({"user_uuid":"u","user_uuid":"u","fido_salt":"f"})"})
        EXPECT_FALSE(records::from_json<Unlockers>(text).ok()) << text;
}

// Seals of the Windows Hello kind are limited to one, while security keys may each have their own.
// After three calls the list is 1, 2, 3; adding 4 drops 1 and appends, leaving 2, 3, 4.
TEST(UnlockRecords, BiometricSealReplacesTheEarlierOneAndKeySealsAccumulate) {
    Unlockers record = new_unlockers("u");
    // The values are positional: after the label come the creation time 0 and two empty fields,
    // then the nonce and the ciphertext.
    auto seal = [](const char* id, const char* kind) { return Seal{id, kind, "l", 0, "", "", "n", "c"}; };
    add_seal(record, seal("1", kSealWindowsHello));
    add_seal(record, seal("2", kSealFido2));
    add_seal(record, seal("3", kSealFido2));
    add_seal(record, seal("4", kSealWindowsHello));
    // This has to stop the test on failure, because the indexing below would otherwise run past
    // the end of the list.
    ASSERT_EQ(record.seals.size(), 3u);
    EXPECT_EQ(record.seals[0].id, "2");
    EXPECT_EQ(record.seals[1].id, "3");
    EXPECT_EQ(record.seals[2].id, "4");
    // new_unlockers has already filled in the salt: 32 bytes in base64 are 11 groups of 4, or 44
    // characters.
    EXPECT_EQ(record.fido_salt.size(), 44u);
}

}  // namespace
}  // namespace quorv::identity

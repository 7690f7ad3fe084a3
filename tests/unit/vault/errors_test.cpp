// Small shared pieces of the store: the sync error shown to the user, categories, sync addresses.
#include <gtest/gtest.h>

#include "vault/category.hpp"
#include "vault/errors.hpp"
#include "vault/sync_url.hpp"

namespace quorv::vault {
namespace {

TEST(FriendlySyncError, UnwrapsAndExplains) {
    // The first row takes the message out of the wrapper and the JSON, then adds the hint for a
    // missing database. The third row matches both hints, and the token hint wins. The last row
    // matches neither and comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Hrana: `api error: `{\"error\":\"Namespace not found\"}``",
         "Namespace not found (the remote database is gone or was renamed)"},
        {"Database error: Unauthorized",
         "Database error: Unauthorized (the sync token is no longer accepted \u2014 "
         "re-authenticate the vault)"},
        {"token expired; database does not exist",
         "token expired; database does not exist (the sync token is no longer accepted \u2014 "
         "re-authenticate the vault)"},
        {"Hrana: ``", ""},
        {"Sync error: Turso did not answer within 10 seconds",
         "Sync error: Turso did not answer within 10 seconds"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(errors::friendly_sync_error(in), out) << in;
}

TEST(SecretCategoryText, RoundTripsFixedAndCustomForms) {
    for (const char* text : {"password", "ssh_key", "setting", "custom:db_connection", "custom:"}) {
        auto parsed = SecretCategory::parse(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(parsed->text(), text);
    }
    // Parsing is case-sensitive: "session" is a category elsewhere in these tests, while "Session"
    // is refused with the text as given.
    EXPECT_EQ(SecretCategory::parse("Session").message(), "Unknown category: Session");
}

TEST(SyncAddresses, DuplicatesGroupByNormalisedAddress) {
    // Trimming, lower-casing and dropping the scheme and trailing slashes turn a, c and f into
    // db.example.io. Vaults b and d have no usable address, and e has no partner, so none of them
    // appears in a group.
    const std::vector<StoredVaultRef> vaults = {
        {"a", "A", "private", " libsql://DB.example.io/ ", std::nullopt},
        {"b", "B", "private", std::nullopt, std::nullopt},
        {"c", "C", "private", "https://db.example.io", std::nullopt},
        {"d", "D", "private", "   ", std::nullopt},
        {"e", "E", "private", "wss://other.io", std::nullopt},
        {"f", "F", "private", "db.example.io//", std::nullopt},
    };
    EXPECT_EQ(find_duplicates(vaults), (std::vector<std::vector<std::string>>{{"a", "c", "f"}}));
    // Two blank addresses do not count as equal; otherwise vaults without sync would be reported
    // as duplicates of each other.
    EXPECT_FALSE(same_sync_url(std::string(" "), std::string(" ")));
}

}  // namespace
}  // namespace quorv::vault

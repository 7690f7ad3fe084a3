// The password-manager entry search: trimmed, case-blind by the full Unicode mapping, on name,
// username and uri only, in listing order, at most 500 results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sessions/password_entries.hpp"

namespace quorv::sessions {
namespace {

PasswordEntry entry(std::string id, std::string name, std::optional<std::string> username = std::nullopt,
                    std::optional<std::string> uri = std::nullopt,
                    std::optional<std::string> folder = std::nullopt) {
    return {std::move(id), std::move(name), std::move(username), std::move(uri), std::move(folder)};
}

std::vector<std::string> ids(const std::vector<PasswordEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

TEST(PasswordEntries, Matches) {
    const std::vector<PasswordEntry> listing = {
        entry("1", "Webmail", "me@example.org", "https://mail.example.org"),
        entry("2", "Server", "Admin", std::nullopt, "folder-mail"),
        entry("3", "Bank", std::nullopt, "https://bank.example.com"),
        entry("4", "mailbox-id-only", std::nullopt, std::nullopt),
        entry("id-secret", "Plain"),
        entry("6", "\xce\x9f\xce\x94\xce\x9f\xce\xa3"),  // ΟΔΟΣ
        entry("7",
              "Stra\xc3\x9f"
              "e"),  // Straße
    };
    struct Case {
        std::optional<std::string_view> query;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"1", "2", "3", "4", "id-secret", "6", "7"}},
        {"  \t\xe2\x80\x83", {"1", "2", "3", "4", "id-secret", "6", "7"}},
        {" Mail ", {"1", "4"}},
        {"ADMIN", {"2"}},
        {"bank.example", {"3"}},
        {"folder", {}},                               // folder ids are not searched
        {"secret", {}},                               // nor entry ids
        {"example", {"1", "3"}},                      // username or uri
        {"\xce\xbf\xce\xb4\xce\xbf\xcf\x82", {"6"}},  // οδος with its final sigma
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", {"6"}},  // the capital query lower-cases the same way
        {"STRASSE", {}},                              // lower-casing, not case folding
        {"stra\xc3\x9f", {"7"}},
        {"web mail", {}},  // inner white space kept
        {"zz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(filter_password_entries(listing, c.query)), c.ids) << c.query.value_or("(none)");
    // Entries are copied whole.
    const auto one = filter_password_entries(listing, "admin");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], listing[1]);
}

TEST(PasswordEntries, AtMostFiveHundredInListingOrder) {
    std::vector<PasswordEntry> listing;
    std::vector<std::string> matching;
    for (int i = 0; i < 1200; ++i) {
        const bool match = i % 12 < 7;  // 700 of 1,200
        listing.push_back(entry(std::to_string(i), match ? "Host " + std::to_string(i) : "other"));
        if (match) matching.push_back(std::to_string(i));
    }
    ASSERT_EQ(matching.size(), 700u);
    matching.resize(500);
    EXPECT_EQ(ids(filter_password_entries(listing, "host")), matching);

    const auto all = filter_password_entries(listing, std::nullopt);
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all.front().id, "0");
    EXPECT_EQ(all.back().id, "499");

    EXPECT_TRUE(filter_password_entries({}, std::nullopt).empty());
    EXPECT_TRUE(filter_password_entries({}, "x").empty());
}

}  // namespace
}  // namespace quorv::sessions

// The stored settings record as the Platform API client reads it: which keys are its account and
// which ride along.
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include "vault/settings.hpp"

namespace quorv::vault {
namespace {

TEST(TursoSettingsRecord, OnlyTheExactKeysAreTheAccount) {
    // Whitespace on both sides of the object is accepted, unlike the stray "x" tested further
    // down.
    auto only_switch = parse_app_settings(" \t\r\n{\"syncEnabled\":false}\n ");
    ASSERT_TRUE(only_switch) << only_switch.message();
    // A record holding only the switch, set to false, equals a default-constructed one.
    EXPECT_EQ(*only_switch, AppSettings{});

    // Keys that differ from a known one only in letter case are kept as extras and do not fill the
    // account field.
    auto other_case = parse_app_settings(
        R"({"TursoOrg":"acme","tursoorg":"x","syncEnabled":true,"tursoGroup":"","x":1,"x":2})");
    ASSERT_TRUE(other_case) << other_case.message();
    EXPECT_FALSE(other_case->tursoOrg);
    EXPECT_EQ(other_case->tursoGroup, std::string());  // empty texts stay empty
    EXPECT_EQ(other_case->extra.at("TursoOrg"), boost::json::value("acme"));
    EXPECT_EQ(other_case->extra.at("x"), boost::json::value(2));  // the later value wins
    // Known fields are written first, with null for the absent ones, and the extras follow them.
    // The repeated "x" appears once, with its last value.
    EXPECT_EQ(
        app_settings_json(*other_case),
        R"({"tursoOrg":null,"tursoApiToken":null,"tursoGroup":"","personalDbUrl":null,)"
        R"("personalDbToken":null,"syncEnabled":true,"theme":null,"TursoOrg":"acme","tursoorg":"x","x":2})");

    auto trailing = parse_app_settings("{\"syncEnabled\":false} x");
    ASSERT_FALSE(trailing);
    EXPECT_NE(trailing.message().find("trailing characters"), std::string::npos) << trailing.message();
    // Repeating a known key is an error, whereas the repeated unknown "x" above was accepted.
    auto duplicate = parse_app_settings(R"({"syncEnabled":false,"tursoOrg":"a","tursoOrg":"b"})");
    ASSERT_FALSE(duplicate);
    EXPECT_NE(duplicate.message().find("duplicate field `tursoOrg`"), std::string::npos)
        << duplicate.message();
    auto wrong_type = parse_app_settings(R"({"syncEnabled":false,"tursoApiToken":5})");
    ASSERT_FALSE(wrong_type);
    EXPECT_NE(wrong_type.message().find("invalid type"), std::string::npos) << wrong_type.message();
}

}  // namespace
}  // namespace quorv::vault

#include "ssh/sshconf/value_parsers.hpp"

#include <gtest/gtest.h>

#include "ssh/sshconf/keywords.hpp"
#include "ssh/sshconf/send_env.hpp"

namespace quorv::ssh::sshconf {
namespace {

TEST(GlobMatchTest, StarAndQuestionMarkOverWholeText) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"web1", "web*", true},  {"web1", "w?b1", true},
        {"Web1", "web*", false}, {"", "*", true},
        {"", "", true},          {"a", "", false},
        {"abcbd", "a*bd", true}, {"*ba", "*a", false},
        {"x.y.z", "*.z", true},  {"LC_ALL", "LC_*", true},
        {"LANG", "LC_*", false}, {"\xc3\xa9t\xc3\xa9", "?t?", true},  // "?" is one character, not one byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.text, c.pattern), c.match) << c.text << " vs " << c.pattern;
    }
}

TEST(ParseTimeTest, TermsUnitsAndRefusals) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"90", 90},
        {"1h30m", 5400},
        {"1w", 604800},
        {"2D", 172800},
        {"1h30", 3630},
        {"1.5", 1.5},
        {".5", 0.5},
        {"30s5", std::nullopt},
        {"5 m", std::nullopt},
        {"1.5m", std::nullopt},
        {"5.", std::nullopt},
        {"", std::nullopt},
        {"m", std::nullopt},
        {"1.2.3", std::nullopt},
        {"5x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_time(c.text), c.seconds) << c.text;
    }
}

TEST(ParseSizeTest, UnitsFractionsAndOverflow) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> bytes;
    };
    const Case cases[] = {
        {"1G", 1073741824},
        {"1.5K", 1536},
        {"1.9", 1},
        {"512b", 512},
        {" 4G", 4294967296},
        {"1.2.3K", std::nullopt},
        {"1KB", std::nullopt},
        {"K", std::nullopt},
        {"8E", std::nullopt},
        {"7E", 8070450532247928832},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_size(c.text), c.bytes) << c.text;
    }
}

TEST(ParseIpqosTest, NamesNumbersAndWordsWithoutValue) {
    EXPECT_EQ(parse_ipqos("af21"), 72u);
    EXPECT_EQ(parse_ipqos("EF"), 184u);
    EXPECT_EQ(parse_ipqos("cs7"), 224u);
    EXPECT_EQ(parse_ipqos("le"), 4u);
    EXPECT_EQ(parse_ipqos("+16"), 16u);
    EXPECT_EQ(parse_ipqos("lowdelay"), std::nullopt);
    EXPECT_EQ(parse_ipqos("none"), std::nullopt);
    EXPECT_EQ(parse_ipqos("-1"), std::nullopt);
    EXPECT_EQ(parse_ipqos("4294967296"), std::nullopt);
}

TEST(ParseDecimalTest, OnePlusSignAndNothingElse) {
    EXPECT_EQ(parse_decimal_u32("+5"), 5u);
    EXPECT_EQ(parse_decimal_u32("0"), 0u);
    EXPECT_EQ(parse_decimal_u32("+"), std::nullopt);
    EXPECT_EQ(parse_decimal_u32("++5"), std::nullopt);
    EXPECT_EQ(parse_decimal_u32("-5"), std::nullopt);
    EXPECT_EQ(parse_decimal_u32("4294967296"), std::nullopt);
    EXPECT_EQ(parse_decimal_u64("18446744073709551615"), 18446744073709551615ull);
}

TEST(ParseLogLevelTest, WordsIgnoringCase) {
    EXPECT_EQ(parse_log_level("quiet"), 0);
    EXPECT_EQ(parse_log_level("Debug"), 5);
    EXPECT_EQ(parse_log_level("DEBUG1"), 5);
    EXPECT_EQ(parse_log_level("debug3"), 7);
    EXPECT_EQ(parse_log_level(""), std::nullopt);
    EXPECT_EQ(parse_log_level("debug4"), std::nullopt);
}

TEST(TunnelDeviceTest, AnyNumbersAndLimits) {
    EXPECT_EQ(parse_tunnel_device_id("ANY"), tunnel_any_unit);
    EXPECT_EQ(parse_tunnel_device_id("+5"), 5u);
    EXPECT_EQ(parse_tunnel_device_id("2147483645"), 2147483645u);
    EXPECT_EQ(parse_tunnel_device_id("2147483646"), std::nullopt);
    EXPECT_EQ(parse_tunnel_device_id("a5"), std::nullopt);
    EXPECT_EQ(parse_tunnel_device_id(""), std::nullopt);
    EXPECT_EQ(parse_tunnel_device_id("+"), std::nullopt);
    EXPECT_EQ(parse_tunnel_device_id("99999999999"), std::nullopt);
}

TEST(KeywordTableTest, IdsAndNamesAsTheTableHasThem) {
    EXPECT_EQ(keyword_count, 111u);
    EXPECT_EQ(static_cast<int>(Keyword::GSSAPIDelegateCredentials), 39);
    EXPECT_EQ(static_cast<int>(Keyword::StrictHostKeyChecking), 90);
    EXPECT_EQ(static_cast<int>(Keyword::GSSAPIKexAlgorithms), 110);
    EXPECT_EQ(keyword_name(Keyword::Hostname), "Hostname");
    EXPECT_EQ(keyword_name(Keyword::KexAlgorithms), "KexAlgorithms");
    EXPECT_EQ(find_keyword("kexalgorithms"), Keyword::KexAlgorithms);
    EXPECT_EQ(find_keyword("HostName"), Keyword::Hostname);
    EXPECT_EQ(find_keyword("NoSuchOption"), std::nullopt);
}

}  // namespace
}  // namespace quorv::ssh::sshconf

/*
 * Feeds the text parsers for option values with tables of accepted and refused input and compares
 * the exact value, or the exact message where a parser gives one. The parsers are free functions
 * called once per row, so the rows do not depend on each other. Parsers without a message signal
 * refusal with an empty optional; the others return a Result or Status whose message is part of
 * the expectation. The closing test fixes the numbers and spellings of the keyword table.
 */
#include "ssh/sshconf/value_parsers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "ssh/sshconf/keywords.hpp"

namespace quorv::ssh::sshconf {
namespace {

TEST(MatchWildcardTest, StarAndQuestionMarkOverWholeText) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // Matching respects case and must cover the whole text, so an empty pattern matches nothing
    // but empty text. "abcbd" against "a*bd" needs a second try: the first "b" is followed by "c",
    // so the star has to stretch to the later "b".
    const Case cases[] = {
        {"web1", "web*", true},  {"web1", "w?b1", true},
        {"Web1", "web*", false}, {"", "*", true},
        {"", "", true},          {"a", "", false},
        {"abcbd", "a*bd", true}, {"*ba", "*a", false},
        {"x.y.z", "*.z", true},  {"LC_ALL", "LC_*", true},
        {"LANG", "LC_*", false}, {"\xc3\xa9t\xc3\xa9", "?t?", true},  // "?" is one character, not one byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_wildcard(c.text, c.pattern), c.match) << c.text << " vs " << c.pattern;
    }
}

TEST(ParseTimeValueTest, TermsUnitsAndRefusals) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // Terms add up: 1h30m is 3600 + 1800 = 5400, and a bare number at the end counts as seconds,
    // so 1h30 is 3630. After a seconds term no bare number may follow. A fraction is allowed
    // without a unit and needs digits after the point, so .5 passes while 5. and 1.5m are refused.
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
        EXPECT_EQ(parse_time_value(c.text), c.seconds) << c.text;
    }
}

TEST(ParseSizeValueTest, UnitsFractionsAndOverflow) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> bytes;
    };
    // Units are powers of 1024 and the result is cut to whole bytes: 1.5K is 1536 and 1.9 is 1. 7E
    // is 7 * 2^60 and still fits a signed 64-bit integer, whereas 8E is 2^63, one more than the
    // largest value, and is refused. Leading space is accepted, but a second unit letter is not.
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
        EXPECT_EQ(parse_size_value(c.text), c.bytes) << c.text;
    }
}

TEST(ParseTimeSecondsTest, KeywordRange) {
    // The upper limit is the largest signed 32-bit integer, and the value one above it is refused
    // rather than clamped.
    EXPECT_EQ(parse_time_seconds("2147483647"), 2147483647.0);
    EXPECT_EQ(parse_time_seconds("2147483648"), std::nullopt);
    EXPECT_EQ(parse_time_seconds("0"), 0.0);
    EXPECT_EQ(parse_time_seconds("5m"), 300.0);
}

TEST(ParseChoiceWordTest, FirstAcceptedWordIgnoringCase) {
    struct Pair {
        std::string_view accepted;
        std::string_view stored;
    };
    // The input is compared with the accepted word, ignoring case, and the stored word of that row
    // is returned, so "TRUE" becomes "yes".
    const Pair table[] = {{"true", "yes"}, {"yes", "yes"}, {"off", "no"}, {"accept-new", "accept-new"}};
    EXPECT_EQ(parse_choice_word("TRUE", table).value(), "yes");
    EXPECT_EQ(parse_choice_word("Off", table).value(), "no");
    EXPECT_EQ(parse_choice_word("accept-NEW", table).value(), "accept-new");
    EXPECT_EQ(parse_choice_word("maybe", table).message(), "unsupported option \"maybe\".");
    // The message repeats the word in the case it was typed, and a missing word is shown as an
    // empty one.
    EXPECT_EQ(parse_choice_word("Maybe", table).message(), "unsupported option \"Maybe\".");
    EXPECT_EQ(parse_choice_word(std::nullopt, table).message(), "unsupported option \"\".");
}

TEST(ParseConfigIntTest, MessagesAndValues) {
    struct Case {
        std::string_view text;
        // A number means the parse must succeed with that value; a string is the message of the
        // expected failure.
        std::variant<std::int64_t, const char*> result;
    };
    // A sign needs digits after it, and leading zeros do not change the base. The range ends at
    // 2147483647, and a run of digits too long for any integer type gets the same message as a
    // value one past that limit.
    const Case cases[] = {
        {"", "integer value missing."},
        {"12a", "integer value invalid."},
        {"-", "integer value invalid."},
        {"+", "integer value invalid."},
        {" 5", "integer value invalid."},
        {"-5", "integer value too small."},
        {"-0", std::int64_t{0}},
        {"+42", std::int64_t{42}},
        {"+-5", std::int64_t{5}},
        {"007", std::int64_t{7}},
        {"2147483647", std::int64_t{2147483647}},
        {"2147483648", "integer value too large."},
        {"99999999999999999999", "integer value too large."},
        {"-99999999999999999999", "integer value too large."},
    };
    for (const auto& c : cases) {
        const Result<std::int64_t> got = parse_config_int(c.text);
        if (const auto* value = std::get_if<std::int64_t>(&c.result)) {
            ASSERT_TRUE(got) << c.text << ": " << got.message();
            EXPECT_EQ(*got, *value);
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.message(), std::get<const char*>(c.result));
        }
    }
}

TEST(ParsePortTest, NumbersAndServiceNames) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    // Digits are read as decimal, so 0022 is 22, and signs are refused. Service names must match
    // in lower case. Port 0 is accepted here, although parse_jump_hop rejects it.
    const Case cases[] = {
        {"22", 22},
        {"0022", 22},
        {"ssh", 22},
        {"0", 0},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"SSH", std::nullopt},
        {"+22", std::nullopt},
        {"", std::nullopt},
        {"https", 443},
        {"webcache", 8080},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

TEST(IpqosTest, WordsAndNumbers) {
    // Being accepted does not imply having a byte value: "none" and "Lowdelay" pass this check,
    // yet ipqos_type_of_service returns nothing for those words.
    for (const char* yes : {"AF21", "af21", "none", "Lowdelay", "cs7", "255", "0", "va"}) {
        EXPECT_TRUE(is_ipqos_value(yes)) << yes;
    }
    for (const char* no : {"256", "", "-1", "+16", "af44", "cs8"}) EXPECT_FALSE(is_ipqos_value(no)) << no;
    // A named class is its code point times four: af21 is 18 * 4 = 72, EF is 46 * 4 = 184, cs7 is
    // 56 * 4 = 224. A plain number such as 16 is already the whole byte and is not shifted.
    EXPECT_EQ(ipqos_type_of_service("af21"), 72u);
    EXPECT_EQ(ipqos_type_of_service("EF"), 184u);
    EXPECT_EQ(ipqos_type_of_service("cs7"), 224u);
    EXPECT_EQ(ipqos_type_of_service("le"), 4u);
    EXPECT_EQ(ipqos_type_of_service("16"), 16u);
    EXPECT_EQ(ipqos_type_of_service("lowdelay"), std::nullopt);
    EXPECT_EQ(ipqos_type_of_service("none"), std::nullopt);
    EXPECT_EQ(ipqos_type_of_service("256"), std::nullopt);
}

TEST(CheckDomainNameTest, NormalisedOrMessage) {
    struct Case {
        const char* text;
        const char* name;     // the normalised name, or null
        const char* message;  // the message, or null
    };
    // The name is lower-cased and loses one trailing dot, and the messages quote the lower-cased
    // text. The rule about the first character applies to the whole name and not to each label, so
    // "a.-b" passes while "-a" fails.
    const Case cases[] = {
        {"Node_1.Intra.", "node_1.intra", nullptr},
        {"a.-b", "a.-b", nullptr},
        {"a._b", "a._b", nullptr},
        {"_srv", "_srv", nullptr},
        {"", nullptr, "empty domain name"},
        {"-a", nullptr, "domain name \"-a\" starts with invalid character"},
        {".a", nullptr, "domain name \".a\" starts with invalid character"},
        {"A..B", nullptr, "domain name \"a..b\" contains consecutive separators"},
        {"A B", nullptr, "domain name \"a b\" contains invalid characters"},
        {"a\xc3\xa9", nullptr, "domain name \"a\xc3\xa9\" contains invalid characters"},
    };
    for (const auto& c : cases) {
        const Result<std::string> got = check_domain_name(c.text);
        // Exactly one of name and message is set in a row, and the null one decides which branch
        // checks the result.
        if (c.name) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.name);
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.message(), c.message);
        }
    }
}

TEST(TunnelDeviceTest, IdsAndPairs) {
    // Unit numbers end at 2147483645, so the next number is refused. A pair needs a value on both
    // sides of a single colon, and "any" may stand on either side in any case.
    for (const char* yes : {"any", "ANY", "0", "2147483645", "any:any", "3:4", "any:3"}) {
        EXPECT_TRUE(is_tunnel_device(yes)) << yes;
    }
    for (const char* no : {"2147483646", "3:", ":3", "-1", "+5", "", "3:4:5", "a5"}) {
        EXPECT_FALSE(is_tunnel_device(no)) << no;
    }
    // The word "any" is returned as a reserved unit value, so callers compare with tunnel_any_unit
    // instead of testing for an empty optional, which means the text was invalid.
    EXPECT_EQ(parse_tunnel_id("Any"), tunnel_any_unit);
    EXPECT_EQ(parse_tunnel_id("2147483645"), 2147483645u);
    EXPECT_EQ(parse_tunnel_id("99999999999"), std::nullopt);
}

TEST(CheckAlgorithmListTest, KnownNamesExactly) {
    const std::string_view ciphers[] = {"aes128-ctr", "aes256-ctr", "chacha20-poly1305@openssh.com"};
    struct Case {
        const char* text;
        const char* message;  // null: accepted
    };
    // A list after "-" holds patterns and is not checked against the known names, so "-foo"
    // passes. Elsewhere each name must match exactly, with its case, and the first unknown one is
    // reported: blowfish-cbc, not foo. An empty piece counts as an unknown name.
    const Case cases[] = {
        {"-foo", nullptr},
        {"^aes128-ctr", nullptr},
        {"+aes128-ctr,aes256-ctr", nullptr},
        {"aes128-ctr", nullptr},
        {"aes128-ctr,,aes256-ctr", "unknown algorithm \"\""},
        {"aes128-ctr,", "unknown algorithm \"\""},
        {"", "unknown algorithm \"\""},
        {"+", "unknown algorithm \"\""},
        {"AES128-CTR", "unknown algorithm \"AES128-CTR\""},
        {"aes128-ctr,blowfish-cbc,foo", "unknown algorithm \"blowfish-cbc\""},
    };
    for (const auto& c : cases) {
        const Status got = check_algorithm_list(c.text, ciphers);
        if (!c.message) {
            EXPECT_TRUE(got) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.message(), c.message);
        }
    }
}

TEST(SplitHostPortTest, BracketsAndColons) {
    struct Case {
        const char* text;
        std::optional<HostPort> parts;
    };
    // An address with several colons must be in brackets, which are removed from the result. A
    // missing port and an empty one both come back as an empty string, so callers cannot tell
    // "host" from "host:". The port text is passed on unchecked, as "*" shows.
    const Case cases[] = {
        {"host:22", HostPort{"host", "22"}},
        {"host", HostPort{"host", ""}},
        {"[fe80::1]:22", HostPort{"fe80::1", "22"}},
        {"[fe80::1]", HostPort{"fe80::1", ""}},
        {"fe80::1", std::nullopt},
        {"[fe80::1", std::nullopt},
        {"[a]b", std::nullopt},
        {":22", HostPort{"", "22"}},
        {"host:", HostPort{"host", ""}},
        {"[]:*", HostPort{"", "*"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_host_port(c.text), c.parts) << c.text;
}

TEST(ParseJumpHopTest, HopsAndMessages) {
    struct Case {
        const char* text;
        std::optional<JumpHop> hop;  // none: the message naming the trimmed hop
        const char* trimmed = "";
    };
    const Case cases[] = {
        {" admin@bastion:2222 ", JumpHop{"bastion", "admin", 2222}},
        {"ssh://bastion/", JumpHop{"bastion", std::nullopt, std::nullopt}},
        {"ssh://u@[fe80::1]:ssh", JumpHop{"fe80::1", "u", 22}},
        {"a@b@host", JumpHop{"host", "a@b", std::nullopt}},
        {"@host", JumpHop{"host", "", std::nullopt}},
        {"host:0", std::nullopt, "host:0"},
        {"host:x", std::nullopt, "host:x"},
        {" user@ ", std::nullopt, "user@"},
        {"", std::nullopt, ""},
        {"ssh://", std::nullopt, "ssh://"},
        {"fe80::1", std::nullopt, "fe80::1"},
    };
    for (const auto& c : cases) {
        const Result<JumpHop> got = parse_jump_hop(c.text);
        if (c.hop) {
            ASSERT_TRUE(got) << c.text << ": " << got.message();
            EXPECT_EQ(*got, *c.hop) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.message(), "Invalid ProxyJump \"" + std::string(c.trimmed) + "\"");
        }
    }
}

TEST(KeywordTableTest, IdsAndNamesAsTheTableHasThem) {
    // The highest number checked below is 110, which fits 111 keywords numbered from 0. Inserting
    // a keyword in the middle would shift the later ones and fail these checks.
    EXPECT_EQ(keyword_count, 111u);
    EXPECT_EQ(static_cast<int>(Keyword::GSSAPIDelegateCredentials), 39);
    EXPECT_EQ(static_cast<int>(Keyword::StrictHostKeyChecking), 90);
    EXPECT_EQ(static_cast<int>(Keyword::GSSAPIKexAlgorithms), 110);
    EXPECT_EQ(keyword_name(Keyword::Hostname), "Hostname");
    EXPECT_EQ(keyword_name(Keyword::KexAlgorithms), "KexAlgorithms");
    // Lookup ignores case, while keyword_name returns the table's spelling: "HostName" finds the
    // keyword that is written back as "Hostname".
    EXPECT_EQ(find_keyword("kexalgorithms"), Keyword::KexAlgorithms);
    EXPECT_EQ(find_keyword("HostName"), Keyword::Hostname);
    EXPECT_EQ(find_keyword("NoSuchOption"), std::nullopt);
}

}  // namespace
}  // namespace quorv::ssh::sshconf

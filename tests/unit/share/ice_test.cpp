/*
 * Runs JSON lists of ICE servers through parsing and validation and compares the outcome with an
 * exact sentence or with success. Each table row goes through `records::from_json` and then
 * `validate_ice_servers`, so a row covers both steps. The plain tests below cover the built-in
 * defaults, the positional array form, normalising, and the scheme checks.
 */
#include <gtest/gtest.h>

#include "records/records.hpp"
#include "share/ice.hpp"

namespace quorv::share {
namespace {

struct IceCase {
    const char* json;      // a list of servers
    const char* sentence;  // "" when the list passes
};

// GoogleTest finds this overload through the argument's namespace and calls it when it prints a
// parameter, so a failing row shows its JSON instead of raw struct bytes.
void PrintTo(const IceCase& c, std::ostream* os) {
    *os << c.json;
}

class IceValidation : public testing::TestWithParam<IceCase> {};

TEST_P(IceValidation, ChecksEachServerAndUrl) {
    auto servers = records::from_json<std::vector<IceServer>>(GetParam().json);
    // Rows must parse even when validation is expected to refuse them. The assertion also stops
    // the test before `*servers` is read from a failed result.
    ASSERT_TRUE(servers) << servers.message();
    auto status = validate_ice_servers(*servers);
    if (std::string(GetParam().sentence).empty()) {
        EXPECT_TRUE(status.ok()) << status.message();
    } else {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.message(), GetParam().sentence);
    }
}

// Rows that pin less obvious rules: `  STUN:stun.example.org:3478  ` passes, so outer spaces and
// letter case don't matter, and messages quote the URL trimmed. A blank TURN credential counts as
// missing. A STUN server may carry a lone username but not a username with a credential. Eight
// servers pass and nine fail; the nine have no URLs either, yet the count sentence is expected, so
// the cap has to be tested before the single servers.
INSTANTIATE_TEST_SUITE_P(
    Table, IceValidation,
    testing::Values(
        IceCase{R"([{"urls":["  STUN:stun.example.org:3478  "]}])", ""},
        IceCase{R"([{"urls":["turn:relay.example.org:3478?transport=tcp"],"username":"u","credential":"c"}])",
                ""},
        IceCase{R"([{"urls":["turn:?transport=udp"],"username":"u","credential":"c"}])",
                "`turn:?transport=udp` has no host"},
        IceCase{R"([{"urls":["stun:"]}])", "`stun:` has no host"},
        IceCase{R"([{"urls":["turn:relay.example.org"],"username":"u","credential":""}])",
                "`turn:relay.example.org` is a TURN server, which needs a username and credential"},
        IceCase{R"([{"urls":["stun:s.example.org"],"username":"u"}])", ""},
        IceCase{
            R"([{"urls":["stun:s.example.org"],"username":"u","credential":"c"}])",
            "`stun:s.example.org` is a STUN server; STUN takes no credentials, so these would be sent for "
            "nothing"},
        IceCase{R"([{"urls":[" https://example.org "]}])",
                "`https://example.org` must start with stun:, stuns:, turn: or turns:"},
        IceCase{R"([{"urls":[]}])", "An ICE server needs at least one URL"}, IceCase{R"([])", ""},
        IceCase{R"([{"urls":["stun:a"]},{"urls":["stun:a"]},{"urls":["stun:a"]},{"urls":["stun:a"]},
                    {"urls":["stun:a"]},{"urls":["stun:a"]},{"urls":["stun:a"]},{"urls":["stun:a"]}])",
                ""},
        IceCase{R"([{"urls":[]},{"urls":[]},{"urls":[]},{"urls":[]},{"urls":[]},{"urls":[]},{"urls":[]},
                    {"urls":[]},{"urls":[]}])",
                "9 servers is more than the cap of 8"}));

TEST(IceServers, DefaultsAreTwoStunServersWrittenWithoutCredentials) {
    auto defaults = default_ice_servers();
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_TRUE(validate_ice_servers(defaults).ok());
    EXPECT_TRUE(defaults[0].urls.at(0).ends_with(":19302"));
    EXPECT_TRUE(defaults[1].urls.at(0).ends_with(":3478"));
    // Unset optionals have to be left out of the JSON altogether, not written as null, which is
    // why the key names themselves are searched for.
    const auto json = records::to_json(IceSettings{false, defaults});
    EXPECT_EQ(json.find("username"), std::string::npos);
    EXPECT_EQ(json.find("credential"), std::string::npos);
    EXPECT_TRUE(json.starts_with(R"({"enabled":false,"iceServers":[{"urls":["stun:)")) << json;
}

TEST(IceServers, ArrayFormMayLeaveOffTheOptionalValues) {
    // Array elements fill the fields by position: URLs, username, credential. One element leaves
    // the last two unset, a fourth is refused as surplus, and an empty array fails because the
    // URLs are required.
    auto one = records::from_json<IceServer>(R"([["stun:a"]])");
    ASSERT_TRUE(one) << one.message();
    EXPECT_EQ(one->urls.at(0), "stun:a");
    auto four = records::from_json<IceServer>(R"([["stun:a"],"u","c","x"])");
    ASSERT_FALSE(four);
    EXPECT_NE(four.message().find("fewer elements in array"), std::string::npos) << four.message();
    auto empty = records::from_json<IceServer>("[]");
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.message().find("struct IceServer with 3 elements"), std::string::npos) << empty.message();
}

TEST(IceServers, NormalisingTrimsUnicodeWhiteSpaceAndKeepsEveryEntry) {
    std::vector<IceServer> given{
        IceServer{{"\u00a0 ", "\u3000turn:relay.example:3478\u2029"}, "\u2003u\u00a0", "\u205f"},
        IceServer{{}, std::nullopt, ""},
        IceServer{{" stun:a ", "stun:a"}, "", std::nullopt},
    };
    const std::vector<IceServer> expected{
        IceServer{{"turn:relay.example:3478"}, "u", std::nullopt},
        IceServer{{}, std::nullopt, std::nullopt},
        IceServer{{"stun:a", "stun:a"}, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(normalize_ice_servers(given), expected);
}

TEST(IceServers, SchemesAreMatchedIgnoringAsciiCase) {
    EXPECT_TRUE(is_stun_url("STUNS:x"));
    EXPECT_TRUE(is_stun_url("Stun:x"));
    EXPECT_FALSE(is_stun_url("turn:x"));
    EXPECT_TRUE(is_turn_url("TuRnS:x"));
    // The scheme checks don't trim, so a leading space defeats the match, and the colon is part of
    // what must match.
    EXPECT_FALSE(is_turn_url(" turn:x"));
    EXPECT_FALSE(is_turn_url("turn"));
}

}  // namespace
}  // namespace quorv::share

// The server-address URL parser against what Node 20's URL class answers for the same inputs
// (url_table.json, written once by running node over the inputs; the test does not run node).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <fstream>
#include <sstream>

#include "pwmanager/url.hpp"

namespace quorv::pwmanager {
namespace {

boost::json::array url_table() {
    std::ifstream in(QUORV_URL_TABLE);
    std::stringstream text;
    text << in.rdbuf();
    return boost::json::parse(text.str()).at("rows").as_array();
}

bool special_protocol(std::string_view protocol) {
    return protocol == "http:" || protocol == "https:" || protocol == "ws:" || protocol == "wss:" ||
           protocol == "ftp:";
}

// Node 20 skips the bidi rule that UTS #46 CheckBidi applies (a label that starts left-to-right may
// not hold a right-to-left letter); the URL Standard asks for CheckBidi, so these are refused.
constexpr std::string_view kStricterThanNode[] = {"https://a\u0645.com"};

bool stricter_than_node(std::string_view input) {
    for (auto s : kStricterThanNode)
        if (s == input) return true;
    return false;
}

TEST(ServerUrl, AgreesWithNodeOnEveryRowOfTheTable) {
    auto rows = url_table();
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row_value : rows) {
        const auto& row = row_value.as_object();
        const std::string input(row.at("input").as_string());
        auto parsed = parse_url(input);
        if (!row.at("ok").as_bool() || stricter_than_node(input)) {
            EXPECT_FALSE(parsed.ok()) << "accepted: " << input << " as " << (parsed ? parsed->href() : "");
            continue;
        }
        EXPECT_TRUE(parsed.ok()) << "refused: " << input << ": " << (parsed ? "" : parsed.message());
        if (!parsed) continue;
        const std::string protocol(row.at("protocol").as_string());
        EXPECT_EQ(parsed->scheme + ":", protocol) << input;
        if (!special_protocol(protocol)) continue;
        EXPECT_EQ(parsed->href(), std::string(row.at("href").as_string())) << input;
        EXPECT_EQ(parsed->username, std::string(row.at("username").as_string())) << input;
        EXPECT_EQ(parsed->password, std::string(row.at("password").as_string())) << input;
        EXPECT_EQ(parsed->host, std::string(row.at("hostname").as_string())) << input;
        EXPECT_EQ(parsed->path, std::string(row.at("pathname").as_string())) << input;
        const std::string port(row.at("port").as_string());
        EXPECT_EQ(parsed->port ? std::to_string(*parsed->port) : std::string(), port) << input;
    }
}

TEST(ServerUrl, KeepsAnEmptyQueryAndFragmentApartFromNone) {
    auto with = parse_url("https://example.com/?#");
    ASSERT_TRUE(with.ok());
    EXPECT_TRUE(with->query.has_value());
    EXPECT_TRUE(with->fragment.has_value());
    auto without = parse_url("https://example.com/");
    ASSERT_TRUE(without.ok());
    EXPECT_FALSE(without->query.has_value());
    EXPECT_FALSE(without->fragment.has_value());
}

}  // namespace
}  // namespace quorv::pwmanager

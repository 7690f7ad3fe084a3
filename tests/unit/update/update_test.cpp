/*
 * Checks the plain update check without a server: how a feed's text becomes an update record, how
 * versions are ordered, and what the reply looks like as JSON. The record is built from the
 * running version, feed text, architecture and releases address alone, so a table can cover it.
 * The one call to check_for_update is refused for its scheme.
 */
#include "update/update_check.hpp"

#include <gtest/gtest.h>

namespace quorv::update {
namespace {

// Feeds that are malformed or name no usable version give no update, just like old versions; this
// function reports no errors. Blanks and repeated "v" letters are stripped, so "  vv0.9.0 "
// becomes "0.9.0". On aarch64 the link goes straight to the package file, elsewhere to the release
// page.
TEST(BuildUpdateInfo, Table) {
    const std::string releases = "https://example.test/releases";
    const struct {
        const char* running;
        const char* feed;
        const char* arch;
        std::optional<UpdateInfo> expected;
    } cases[] = {
        {"0.8.7", R"({"version":"v0.8.8","notes":"fixes"})", "x86_64",
         UpdateInfo{"0.8.8", releases + "/tag/v0.8.8", "fixes"}},
        {"0.8.7", R"({"version":"  vv0.9.0 ","pub_date":"x"})", "x86_64",
         UpdateInfo{"0.9.0", releases + "/tag/v0.9.0", std::nullopt}},
        {"0.8.7", R"({"version":"0.9.0-beta.1"})", "x86_64",
         UpdateInfo{"0.9.0-beta.1", releases + "/tag/v0.9.0-beta.1", std::nullopt}},
        {"0.8.7", R"({"version":"0.9.0"})", "aarch64",
         UpdateInfo{"0.9.0", releases + "/download/v0.9.0/Quorv_0.9.0_android_arm64.apk", std::nullopt}},
        {"0.8.7", R"({"version":"0.8.7"})", "x86_64", std::nullopt},
        {"0.8.7", R"({"version":"0.8.6"})", "x86_64", std::nullopt},
        {"0.8.7", R"({"version":"0.8.7-rc.1"})", "x86_64", std::nullopt},
        {"0.9.0", R"({"version":"0.9.0-alpha"})", "x86_64", std::nullopt},
        {"0.8.7", R"({"version":"latest"})", "x86_64", std::nullopt},
        {"0.8.7", "not json", "x86_64", std::nullopt},
        {"0.8.7", R"(["0.9.0"])", "x86_64", std::nullopt},
        {"0.8.7", R"({"version":9})", "x86_64", std::nullopt},
        {"0.8.7", R"({"version":"1.0"})", "x86_64", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_update_info(c.running, c.feed, c.arch, releases), c.expected) << c.feed;
    }
}

TEST(Versions, PrecedenceFollowsSemanticVersioning) {
    // Each entry must rank below the next, so keep the order when adding one. Numeric parts
    // compare as numbers (beta.2 before beta.11, 1.0.1 before 1.10.0), and a build suffix counts:
    // 1.0.0+build.1 ranks above 1.0.0.
    const char* ascending[] = {"1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.0+build.1", "1.0.1",         "1.10.0",           "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i];
        EXPECT_LT(compare_versions(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(compare_versions(*b, *a), 0);
    }
    // A leading zero and an empty pre-release part make the text no version at all, rather than a
    // low one.
    EXPECT_FALSE(parse_version("01.0.0"));
    EXPECT_FALSE(parse_version("1.0.0-"));
}

TEST(UpdateCheck, RefusesAFeedThatIsNotHttps) {
    UpdateCheckOptions options;
    options.feed_url = "http://127.0.0.1:1/latest.json";
    auto r = check_for_update(options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The configured updater endpoint must use a secure protocol like `https`.");
}

TEST(UpdateCheck, ReplyIsTheRecordOrNull) {
    // No update is the bare word null, while an update without notes still carries the `notes` key
    // with a null value.
    EXPECT_EQ(to_json(std::nullopt), "null");
    EXPECT_EQ(to_json(UpdateInfo{"0.9.0", "u", std::nullopt}),
              R"({"version":"0.9.0","url":"u","notes":null})");
}

}  // namespace
}  // namespace quorv::update

// The readings of what a release feed serves: asset names per platform and SHA256SUMS lines.
#include <gtest/gtest.h>

#include "toolchain/release_feed.hpp"

namespace quorv::toolchain {
namespace {

// Table tests for the pure text functions behind a download: the asset name for a platform, and
// the digest for that file in a checksum list. Both answer with an empty optional when nothing
// fits. The last test looks at the built-in feed's settings without contacting it.
TEST(ReleaseAssetName, PlatformWords) {
    struct Case {
        const char* os;
        const char* arch;
        std::optional<std::string> name;
    };
    // The platform words are translated, for example macos to darwin and x86_64 to amd64, and
    // Windows alone gets a zip. The match is case-sensitive, so `Linux` has no asset.
    const Case cases[] = {
        {"linux", "x86_64", "tofu_1.8.0_linux_amd64.tar.gz"},
        {"windows", "x86_64", "tofu_1.8.0_windows_amd64.zip"},
        {"macos", "aarch64", "tofu_1.8.0_darwin_arm64.tar.gz"},
        {"linux", "x86", "tofu_1.8.0_linux_386.tar.gz"},
        {"linux", "arm", "tofu_1.8.0_linux_arm.tar.gz"},
        {"Linux", "x86_64", std::nullopt},
        {"freebsd", "x86_64", std::nullopt},
        {"linux", "riscv64", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(release_asset_name("1.8.0", c.os, c.arch), c.name) << c.os << c.arch;
    // This holds only for a Linux build of the tests.
    EXPECT_EQ(platform_os(), "linux");
}

TEST(FindChecksum, FirstLineNamingTheFileExactly) {
    const std::string a(64, 'a');
    struct Case {
        std::string sums;
        std::optional<std::string> digest;
    };
    // A line is split at blanks and its second word is the name. In the fourth row the one-word
    // line and the `.sig` name are passed over, the tab and the CR count as blanks, and d2 wins
    // over the later d3. The digest's length is not checked.
    const Case cases[] = {
        {a + "  tofu.tar.gz\n", a},
        {"ABCDEF  *tofu.tar.gz\n", "abcdef"},  // upper case lowered, leading "*" dropped
        {"x  **tofu.tar.gz extra words\n", "x"},
        {"\n   \nonlyoneword\nd1  tofu.tar.gz.sig\nd2\ttofu.tar.gz\r\nd3  tofu.tar.gz\n", "d2"},
        {"d1  TOFU.tar.gz\n", std::nullopt},  // names are compared as they are
        {"d1  other.tar.gz\n", std::nullopt},
        {"", std::nullopt},
        {"d4  tofu.tar.gz", "d4"},  // no LF at the end
    };
    for (const Case& c : cases) EXPECT_EQ(find_checksum(c.sums, "tofu.tar.gz"), c.digest) << c.sums;
}

TEST(BuiltInFeed, OwnAddressesAndTheUserAgent) {
    const FeedOptions feed = built_in_feed();
    EXPECT_TRUE(feed.api_base.starts_with("https://"));
    EXPECT_TRUE(feed.download_base.starts_with("https://"));
    EXPECT_TRUE(feed.user_agent.starts_with("Quorv (https://"));
    EXPECT_TRUE(feed.user_agent.ends_with(")"));
    EXPECT_FALSE(feed.extra_ca_file);
}

}  // namespace
}  // namespace quorv::toolchain

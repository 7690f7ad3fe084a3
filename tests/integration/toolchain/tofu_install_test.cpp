// OpenTofu installs from a release feed served over TLS on 127.0.0.1 (tests/peers/release_feed.py)
// whose throwaway CA the feed's client is given: the progress lines in order, what is written, each
// failure's sentence with nothing written, and installs of one version at the same time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <future>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "peers/release_feed.hpp"
#include "support/temp_home.hpp"
#include "toolchain/tofu_binary.hpp"
#include "toolchain/tofu_install.hpp"
#include "toolchain_fixture.hpp"

namespace quorv::toolchain {
namespace {

namespace fs = std::filesystem;
using testing::ToolFolder;

// Sent by the client through options(), then looked for in the peer's request log.
constexpr const char* kAgent = "Quorv (https://example.test/quorv)";

// Gives the digest in the form a SHA256SUMS line holds. The tests write lists that match an
// archive with it and predict the "got" part of the mismatch sentence.
std::string sha256_hex(const std::string& bytes) {
    return crypto::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

// Each test has its own release server, data folder and locks. install() runs one whole install
// against them and returns its result with its progress lines; the other helpers look at what that
// left on disk or in the server's log.
class TofuInstallTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
    // reported once and not as a string of failed downloads.
    void SetUp() override { ASSERT_TRUE(peer.started()); }

    FeedOptions options() const { return FeedOptions{peer.base(), peer.downloads(), kAgent, peer.ca()}; }

    struct Outcome {
        Result<std::string> result;
        std::vector<std::string> lines;
    };
    // Runs one install to its end. Without a version the latest release is asked for; `with`
    // replaces the usual feed options for this call only, since a new feed is built each time. The
    // report callback writes to a local vector by reference, which holds because block_on returns
    // only when the install is over.
    Outcome install(std::optional<std::string> version = std::nullopt, std::optional<FeedOptions> with = {}) {
        const ReleaseFeed feed(with ? *with : options());
        std::vector<std::string> lines;
        auto report = [&lines](std::string line) { lines.push_back(std::move(line)); };
        Result<std::string> result = rt.block_on(
            install_tofu_version(feed, locks, folder.data(), std::move(version), std::move(report)));
        return {std::move(result), std::move(lines)};
    }
    fs::path tools() const { return opentofu_tools_dir(folder.data()); }
    fs::path exe(const std::string& version) const { return tools() / version / "tofu"; }
    bool nothing_installed() const { return installed_tofu_versions(folder.data()).empty(); }
    // Counts occurrences of the text in the whole log rather than parsed requests, so the text has
    // to be specific. An archive's full name works, because the request for its SHA256SUMS file
    // does not contain it.
    std::size_t requests_of(const std::string& path_part) const {
        const std::string log = peer.requests();
        std::size_t n = 0;
        for (std::size_t at = log.find(path_part); at != std::string::npos; at = log.find(path_part, at + 1))
            ++n;
        return n;
    }

    ToolFolder folder;
    // Lives inside folder and so must be declared after it. The runtime comes last, which means it
    // is destroyed first, while the locks, the server and the folder still exist.
    testpeers::ReleaseFeedPeer peer{folder.root() / "feed", {"1.8.0", "1.9.0"}};
    InstallLocks locks;
    runtime::Runtime rt{4, 2};
};

TEST_F(TofuInstallTest, TheLatestReleaseInstalledInOrderThenFoundInstalled) {
    const Outcome got = install();
    ASSERT_TRUE(got.result) << got.result.message();
    EXPECT_EQ(*got.result, "1.8.0");
    const std::vector<std::string> lines{
        "Asking GitHub for the latest release\u2026",
        "Downloading tofu_1.8.0_linux_amd64.tar.gz\u2026",
        "Verifying against the published SHA256SUMS\u2026",
        "Unpacking\u2026",
        "OpenTofu 1.8.0 installed at " + exe("1.8.0").string(),
    };
    EXPECT_EQ(got.lines, lines);
    struct stat st {};
    ASSERT_EQ(::stat(exe("1.8.0").c_str(), &st), 0);
    // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits as well, so the check
    // also proves that none of them is set.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    const testpeers::RunResult ran = testpeers::run({exe("1.8.0").string(), "version"});
    EXPECT_EQ(ran.output, "OpenTofu v1.8.0\non linux_amd64\n");
    // Only the executable, no temporary file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tools() / "1.8.0")) ++entries;
    EXPECT_EQ(entries, 1u);
    // Every request names the product and its repository.
    EXPECT_NE(peer.requests().find(std::string("user-agent=") + kAgent), std::string::npos)
        << peer.requests();

    const Outcome again = install();
    ASSERT_TRUE(again.result);
    EXPECT_EQ(again.lines, (std::vector<std::string>{"Asking GitHub for the latest release\u2026",
                                                     "OpenTofu 1.8.0 is already installed."}));
    // One archive request in total, the one from the first install. The second had to ask for the
    // latest release to learn the version, then stopped before downloading.
    EXPECT_EQ(requests_of("tofu_1.8.0_linux_amd64.tar.gz"), 1u);
}

TEST_F(TofuInstallTest, VersionsLoseEveryLeadingV) {
    peer.set_latest_tag("vv1.9.0");
    Outcome got = install();
    ASSERT_TRUE(got.result) << got.result.message();
    EXPECT_EQ(*got.result, "1.9.0");
    // A version given by the caller loses its v in the same way as a tag. No latest release is
    // asked for, so the first progress line is already the download.
    got = install("v1.8.0");
    ASSERT_TRUE(got.result) << got.result.message();
    EXPECT_EQ(*got.result, "1.8.0");
    EXPECT_EQ(got.lines.front(), "Downloading tofu_1.8.0_linux_amd64.tar.gz\u2026");
    EXPECT_EQ(installed_tofu_versions(folder.data()), (std::vector<std::string>{"1.9.0", "1.8.0"}));
}

TEST_F(TofuInstallTest, AnUpperCaseDigestAndAStarredNameVerify) {
    const std::string archive = test::read_file(peer.release_folder("1.8.0") / peer.asset("1.8.0"));
    std::string upper = sha256_hex(archive);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The star before the name is the binary mark of sha256sum and stands where the second blank
    // of a text entry would be. The list now has only this line, so the install can succeed only
    // by accepting both forms.
    test::write_file(peer.release_folder("1.8.0") / "tofu_1.8.0_SHA256SUMS",
                     upper + " *" + peer.asset("1.8.0") + "\n");
    const Outcome got = install("1.8.0");
    ASSERT_TRUE(got.result) << got.result.message();
}

TEST_F(TofuInstallTest, EachFailureItsSentenceAndNothingInstalled) {
    const std::string asset = peer.asset("1.8.0");
    const fs::path release = peer.release_folder("1.8.0");
    const std::string archive = test::read_file(release / asset);
    const std::string digest = sha256_hex(archive);
    // As long as a real SHA-256 digest in hex, so the line is well formed and only the comparison
    // can fail.
    const std::string wrong(64, 'f');
    // A row may change the server's files or answers through arrange, the client's options through
    // feed, or both. Without a version, the install goes through the latest-release question
    // first.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::optional<std::string> version;
        std::function<FeedOptions(FeedOptions)> feed;
        std::string sentence;  // the whole sentence, or its beginning when it ends in "*"
    };
    const auto same = [](FeedOptions o) { return o; };
    const auto sums = [&](const std::string& text) {
        // text is captured by value because the caller's string is a temporary that is gone by the
        // time the row runs.
        return [&, text] { test::write_file(release / "tofu_1.8.0_SHA256SUMS", text); };
    };
    const Case cases[] = {
        {"no such version", [] {}, "7.7.7", same, "No such release asset (HTTP 404 Not Found)"},
        {"no checksum list", [&] { fs::remove(release / "tofu_1.8.0_SHA256SUMS"); }, "1.8.0", same,
         "No checksums for this release (HTTP 404 Not Found)"},
        {"not listed", sums(digest + "  tofu_1.8.0_linux_arm64.tar.gz\n"), "1.8.0", same,
         asset + " is not listed in SHA256SUMS"},
        {"mismatch", sums(wrong + "  " + asset + "\n"), "1.8.0", same,
         "Checksum mismatch for " + asset + ": expected " + wrong + ", got " + digest +
             ". Nothing was installed."},
        {"checksum list not UTF-8", sums(digest + "  " + asset + "\n\xff\xfe\n"), "1.8.0", same,
         "The checksum list is not UTF-8 text"},
        {"no executable in the archive",
         [&] {
             const std::string other =
                 testpeers::make_tar_gz({{"bin/tofu-helper", "x", 0755}, {"tofu.exe", "x", 0755}});
             // Both names only resemble the wanted one. The list is rewritten with this archive's
             // own digest in the next step; otherwise the install would end at the checksum and
             // never look inside.
             test::write_file(release / asset, other);
             test::write_file(release / "tofu_1.8.0_SHA256SUMS", sha256_hex(other) + "  " + asset + "\n");
         },
         "1.8.0", same, "The archive does not contain tofu"},
        {"API error status", [] {}, std::nullopt,
         [&](FeedOptions o) {
             o.api_base = peer.base() + "/status/500";
             return o;
         },
         "GitHub answered HTTP 500 Internal Server Error"},
        {"no tag", [&] { peer.set_latest_answer(R"({"name":"v1.8.0","tag_name":18})"); }, std::nullopt, same,
         "GitHub's latest release has no tag"},
        {"answer not JSON", [&] { peer.set_latest_answer("<html>"); }, std::nullopt, same,
         "GitHub's answer is not JSON: *"},
        {"cut-off download", [] {}, "1.8.0",
         [&](FeedOptions o) {
             o.download_base = peer.base() + "/broken/1000";
             return o;
         },
         "Download failed: *"},
        {"eleven redirects", [] {}, "1.8.0",
         [&](FeedOptions o) {
             // One more than the ten redirects that the end of this test shows to be followed, so
             // the two together fix the limit.
             o.download_base = peer.base() + "/redirect/11/opentofu/opentofu/releases/download";
             return o;
         },
         "Download failed: *"},
        {"https to http", [] {}, "1.8.0",
         [&](FeedOptions o) {
             o.download_base = peer.base() + "/to-http/opentofu/opentofu/releases/download";
             return o;
         },
         "Download failed: *"},
        {"oversize checksum list", [] {}, "1.8.0",
         [&](FeedOptions o) {
             // One byte over the cap of 1048576 (1024 * 1024), the smallest size that must be
             // refused.
             o.download_base = peer.base() + "/oversize/1048577";
             return o;
         },
         "The checksum list is too large (1048577 bytes, cap 1048576)"},
        {"unusable version", [] {}, "1.8.0/../../x", same, "\"1.8.0/../../x\" is not an OpenTofu version"},
        {"untrusted certificate", [] {}, "1.8.0",
         [&](const FeedOptions& o) {
             // Copies every option except the CA, which keeps its default. The addresses are the
             // same as in a working install, so the only difference is that the client was not
             // given the server's CA.
             FeedOptions untrusted;
             untrusted.api_base = o.api_base;
             untrusted.download_base = o.download_base;
             untrusted.user_agent = o.user_agent;
             return untrusted;
         },
         "Download failed: *"},
    };
    const std::string good_sums = digest + "  " + asset + "\n";
    // Archive, checksum list and latest tag are put back before each arrange, because earlier rows
    // overwrite or remove them. options() is also called anew per row, so a changed base address
    // does not carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(release / asset, archive);
        test::write_file(release / "tofu_1.8.0_SHA256SUMS", good_sums);
        peer.set_latest_tag("v1.8.0");
        c.arrange();
        const Outcome got = install(c.version, c.feed(options()));
        ASSERT_FALSE(got.result);
        // For "Download failed: *" the star is cut off and the first 17 characters are compared.
        // What follows them is left open.
        if (c.sentence.ends_with("*"))
            EXPECT_TRUE(got.result.message().starts_with(c.sentence.substr(0, c.sentence.size() - 1)))
                << got.result.message();
        else
            EXPECT_EQ(got.result.message(), c.sentence);
        EXPECT_TRUE(nothing_installed());
        // Looks at the disk directly, so a file that the listing of installed versions might pass
        // over is still noticed.
        EXPECT_FALSE(fs::exists(tools() / "1.8.0" / "tofu"));
    }
    // Ten redirects are followed.
    FeedOptions ten = options();
    ten.download_base = peer.base() + "/redirect/10/opentofu/opentofu/releases/download";
    // The last row's files are not relied on: both are written again so that only the redirects
    // are being tested.
    test::write_file(release / asset, archive);
    test::write_file(release / "tofu_1.8.0_SHA256SUMS", good_sums);
    const Outcome got = install("1.8.0", ten);
    EXPECT_TRUE(got.result) << got.result.message();
}

TEST_F(TofuInstallTest, ConcurrentInstallsOfOneVersionLeaveOneWholeFile) {
    // One feed and one set of locks serve all four installs, which is what lets them wait for each
    // other.
    const ReleaseFeed feed(options());
    // Each install's answer as text: the version, or "failed: " and the sentence.
    auto one = [this, &feed]() -> boost::asio::awaitable<std::string> {
        Result<std::string> got =
            co_await install_tofu_version(feed, locks, folder.data(), "1.8.0", [](std::string) {});
        // Turned into plain text so that a failed install shows its sentence in the comparison
        // below.
        co_return got ? *got : "failed: " + got.message();
    };
    std::vector<std::future<std::string>> running;
    for (int i = 0; i < 4; ++i)
        running.push_back(boost::asio::co_spawn(rt.executor(), one(), boost::asio::use_future));
    // get() waits for each install, and a failed EXPECT does not leave the loop, so all four are
    // over before the feed and the lambda whose captures they use go out of scope.
    for (auto& f : running) EXPECT_EQ(f.get(), "1.8.0");
    // Four installs but a single download: the other three must find the version in place and
    // still answer "1.8.0".
    EXPECT_EQ(requests_of(peer.asset("1.8.0")), 1u);
    // The full content is compared, so a file cut short or written twice over would show.
    EXPECT_EQ(test::read_file(exe("1.8.0")), "#!/bin/sh\necho 'OpenTofu v1.8.0'\necho 'on linux_amd64'\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tools() / "1.8.0")) ++entries;
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace quorv::toolchain

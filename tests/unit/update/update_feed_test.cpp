// The update check against a feed served over TLS on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/temp_home.hpp"
#include "test_signer.hpp"
#include "update/update_check.hpp"
#include "update/updater.hpp"

namespace quorv::update {
namespace {

class FeedServer : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = home_.root() / "feed";
        auto cert = (home_.root() / "cert.pem").string(), key = (home_.root() / "key.pem").string();
        std::string make_cert =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' 2>/dev/null";
        ASSERT_EQ(std::system(make_cert.c_str()), 0);
        ca_ = cert;
        test::write_file(dir_ / "releases/latest/download/latest.json",
                         R"({"version":"v0.9.1","notes":"New"})");
        test::write_file(dir_ / "same/latest.json", R"({"version":"0.8.7"})");
        // A newer release whose notes run past the feed's bound.
        test::write_file(dir_ / "huge/latest.json",
                         R"({"version":"v0.9.1","notes":")" + std::string(kMaxFeedBytes, 'n') + R"("})");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::execl("/usr/bin/python3", "python3", QUORV_TLS_FEED_SERVER, dir_.c_str(), cert.c_str(),
                    key.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::FILE* out = ::fdopen(fds[0], "r");
        char line[64] = {};
        ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
        std::fclose(out);
        base_ = "https://127.0.0.1:" + std::string(line, std::strcspn(line, "\n"));
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    UpdateCheckOptions options(const std::string& path) {
        UpdateCheckOptions o;
        o.feed_url = base_ + path;
        o.releases_url = "https://example.test/releases";
        o.current_version = "0.8.7";
        o.extra_ca_file = ca_;
        return o;
    }

    test::TempHome home_;
    std::filesystem::path dir_, ca_;
    std::string base_;
    pid_t pid_ = -1;
};

TEST_F(FeedServer, AFeedPastItsBoundIsRefusedWithASentence) {
    auto r = check_for_update(options("/huge/latest.json"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The update feed " + base_ + "/huge/latest.json is larger than 1 MiB.");
}

TEST_F(FeedServer, ANewerReleaseIsReported) {
    auto r = check_for_update(options("/releases/latest/download/latest.json"));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(**r, (UpdateInfo{"0.9.1", "https://example.test/releases/tag/v0.9.1", "New"}));
}

TEST_F(FeedServer, TheSameReleaseGivesNothing) {
    auto r = check_for_update(options("/same/latest.json"));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(r->has_value());
}

TEST_F(FeedServer, AMissingFeedIsAnError) {
    auto r = check_for_update(options("/nothing/latest.json"));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("404"), std::string::npos) << r.message();
}

TEST_F(FeedServer, AnUntrustedCertificateIsAnError) {
    auto o = options("/same/latest.json");
    o.extra_ca_file.reset();
    EXPECT_FALSE(check_for_update(o).ok());
}

// The signed-release updater against the same server: a release file and a feed per case.
class SignedRelease : public FeedServer {
  protected:
    // Publishes `artefact` under /<name>/ with a feed announcing `version` and, unless empty,
    // `signature`; returns the updater settings pointing at that feed.
    UpdaterSettings publish(const std::string& name, const std::string& version, const std::string& artefact,
                            const std::string& signature) {
        test::write_file(dir_ / name / "quorv.AppImage", artefact);
        std::string feed = R"({"version":")" + version +
                           R"(","notes":"Signed","platforms":{"linux-x86_64":{"url":")" + base_ + "/" + name +
                           R"(/quorv.AppImage")";
        if (!signature.empty()) feed += R"(,"signature":")" + signature + "\"";
        feed += "}}}";
        test::write_file(dir_ / name / "latest.json", feed);
        return UpdaterSettings{{base_ + "/" + name + "/latest.json"}, signer_.public_key(), true};
    }
    UpdaterOptions updater_options() {
        UpdaterOptions o;
        o.current_version = "0.8.7";
        o.extra_ca_file = ca_;
        return o;
    }
    // Checks and, when a release is offered, downloads it.
    Result<std::optional<std::vector<std::uint8_t>>> check_and_download(const UpdaterSettings& settings) {
        QUORV_TRY(auto offer, check_release(settings, updater_options()));
        if (!offer) return std::optional<std::vector<std::uint8_t>>{};
        QUORV_TRY(auto bytes, download_release(*offer, settings, updater_options()));
        return std::optional<std::vector<std::uint8_t>>{std::move(bytes)};
    }

    update_test::TestSigner signer_;
};

TEST_F(SignedRelease, AGoodSignatureIsAccepted) {
    const std::string artefact = "release 0.9.1";
    auto settings = publish("good", "0.9.1", artefact,
                            signer_.sign(update_test::bytes_of(artefact), "timestamp:1\tversion:0.9.1"));
    auto offer = check_release(settings, updater_options());
    ASSERT_TRUE(offer.ok()) << offer.message();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "0.9.1");
    EXPECT_EQ((*offer)->body, "Signed");
    auto bytes = download_release(**offer, settings, updater_options());
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), artefact);
}

TEST_F(SignedRelease, ABadSignatureIsRefused) {
    auto settings = publish("bad", "0.9.1", "release 0.9.1 (changed)",
                            signer_.sign(update_test::bytes_of("release 0.9.1"), "version:0.9.1"));
    auto r = check_and_download(settings);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The update's signature does not match the downloaded file.");
}

TEST_F(SignedRelease, AnotherKeysSignatureIsRefused) {
    update_test::TestSigner stranger;
    auto settings = publish("stranger", "0.9.1", "release",
                            stranger.sign(update_test::bytes_of("release"), "version:0.9.1"));
    auto r = check_and_download(settings);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The update was signed with a different key than the one this build trusts.");
}

TEST_F(SignedRelease, AFeedWithoutSignatureIsRefused) {
    auto r = check_and_download(publish("unsigned", "0.9.1", "release", ""));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "the `signature` field was not set on the updater response");
}

TEST_F(SignedRelease, ASignatureForAnotherVersionIsRefused) {
    auto settings = publish("replayed", "0.9.1", "release",
                            signer_.sign(update_test::bytes_of("release"), "version:0.9.0"));
    auto r = check_and_download(settings);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(),
              "The update was signed for version 0.9.0 but the update endpoint announced version 0.9.1. "
              "The endpoint response may have been tampered with to force installing a different release.");
}

TEST_F(SignedRelease, DowngradesAndTheSameVersionAreNotOffered) {
    for (const char* version : {"0.8.6", "0.8.7", "v0.8.7", "0.8.7-rc.1"}) {
        const std::string name = std::string("old-") + version;
        auto settings =
            publish(name, version, "release",
                    signer_.sign(update_test::bytes_of("release"), std::string("version:") + version));
        auto r = check_and_download(settings);
        ASSERT_TRUE(r.ok()) << version << ": " << r.message();
        EXPECT_FALSE(r->has_value()) << version;
    }
}

TEST_F(SignedRelease, OnlyHttpsIsUsed) {
    const std::string artefact = "release";
    auto settings =
        publish("plain", "0.9.1", artefact, signer_.sign(update_test::bytes_of(artefact), "version:0.9.1"));
    auto plain = settings;
    plain.endpoints = {"http://127.0.0.1:1/plain/latest.json"};
    auto r = check_release(plain, updater_options());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The configured updater endpoint must use a secure protocol like `https`.");

    auto offer = check_release(settings, updater_options());
    ASSERT_TRUE(offer.ok() && offer->has_value()) << offer.message();
    (*offer)->url = "http://127.0.0.1:1/plain/quorv.AppImage";
    auto download = download_release(**offer, settings, updater_options());
    ASSERT_FALSE(download.ok());
    EXPECT_EQ(download.message(), "The update's download address must use a secure protocol like `https`.");
}

}  // namespace
}  // namespace quorv::update

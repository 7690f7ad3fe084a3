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
#include "update/update_check.hpp"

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

}  // namespace
}  // namespace quorv::update

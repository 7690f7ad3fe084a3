// A server whose host key carries a certificate (sshd's HostCertificate, signed with
// `ssh-keygen -s -h` by a CA made here) and a known_hosts file that trusts only that CA
// (@cert-authority). libssh 0.10 never asks a server for its certificate, so the server's plain
// key arrives: the check says that it could not use the certificate, instead of claiming that
// nothing is known about the host. OpenSSH's own client, given the same file, checks the
// certificate and logs in without a question: the guard that the set-up is right.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "../connect/fixture.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/sshconf/session_options.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::connect::test {
namespace {

namespace fs = std::filesystem;
using sshconf::StrictHostKeyChecking;

struct CertifiedServer {
    testpeers::TempDir keys_dir{"quorv-hostcert-keys"};
    testpeers::KeyPair ca, host, user;
    std::unique_ptr<testpeers::Sshd> sshd;

    CertifiedServer() {
        ca = testpeers::make_key(keys_dir.path(), "host_ca");
        host = testpeers::make_key(keys_dir.path(), "host_ed25519");
        user = testpeers::make_key(keys_dir.path(), "user");
        auto signed_key =
            testpeers::run({"ssh-keygen", "-q", "-s", ca.private_key.string(), "-I", "test host", "-h", "-n",
                            "127.0.0.1,localhost", host.public_key.string()});
        if (signed_key.status != 0) throw std::runtime_error("ssh-keygen -s: " + signed_key.output);
        auto options = testpeers::SshdOptions::root_with_passwords();
        options.host_key_type = "rsa";  // the sshd's own key; the certified one is Ed25519
        options.extra_lines = {"HostKey " + host.private_key.string(),
                               "HostCertificate " + (keys_dir.path() / "host_ed25519-cert.pub").string()};
        sshd = testpeers::Sshd::start(options);
        sshd->authorize(user);
    }
    std::string name() const { return "[127.0.0.1]:" + std::to_string(sshd->port()); }
    std::string authority_line() const { return "@cert-authority " + name() + " " + ca.public_line + "\n"; }
};

class HostCertificateTest : public ConnectTest {
  protected:
    static CertifiedServer& server() {
        static CertifiedServer s;
        return s;
    }
    void SetUp() override {
        ConnectTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server();
        policy.user_known_hosts_files = {known_hosts().string()};
        policy.known_hosts_check = true;
        quorv::test::write_file(known_hosts(), server().authority_line());
    }
    fs::path known_hosts() const { return dir.path() / "known_hosts"; }
    Result<std::shared_ptr<client::Client>> connect() {
        auto o = options();
        o.host_keys = std::make_shared<const sshconf::HostKeyPolicy>(policy);
        auto login = password_login();
        return rt_.block_on(connect_via_proxy(env(), "127.0.0.1", server().sshd->user(), login, o,
                                              std::nullopt, std::nullopt, server().sshd->port(), false));
    }
    std::size_t log_count(std::string_view text) const {
        std::size_t n = 0;
        for (const auto& line : process_log_lines()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    testpeers::TempDir dir{"quorv-hostcert-live"};
    sshconf::HostKeyPolicy policy;
};

TEST_F(HostCertificateTest, OpenSshTrustsTheHostThroughItsCertificateAlone) {
    auto r =
        testpeers::run({"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
                        "-o", "UserKnownHostsFile=" + known_hosts().string(), "-o", "IdentitiesOnly=yes",
                        "-i", server().user.private_key.string(), "-p", std::to_string(server().sshd->port()),
                        server().sshd->user() + "@127.0.0.1", "echo", "certified-host"});
    ASSERT_EQ(r.status, 0) << r.output << "\n" << server().sshd->log();
    EXPECT_NE(r.output.find("certified-host"), std::string::npos) << r.output;
}

TEST_F(HostCertificateTest, AStrictCheckNamesTheLibraryLimitInsteadOfAnUnknownHost) {
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    auto connection = connect();
    ASSERT_FALSE(connection);
    const std::string& text = connection.error().message;
    EXPECT_EQ(text.find("No host key is known"), std::string::npos) << text;
    EXPECT_NE(text.find(server().name() + " is trusted through the certificate authority at " +
                        known_hosts().string() +
                        ":1, but this build's SSH library (libssh 0.10) cannot ask a "
                        "server for its host certificate"),
              std::string::npos)
        << text;
    EXPECT_EQ(front_.sent("ssh-hostkey-prompt").size(), 0u);
}

TEST_F(HostCertificateTest, AskModeAsksAboutThePlainKeyAndLogsWhyTheCertificateWasNotUsed) {
    policy.strict_host_key_checking = StrictHostKeyChecking::ask;
    front_.answer_host_keys_with(false);
    clear_process_log();
    auto connection = connect();
    ASSERT_FALSE(connection);
    const auto asked = front_.sent("ssh-hostkey-prompt");
    ASSERT_EQ(asked.size(), 1u);
    // The question says why a plain key is asked about.
    const auto question = boost::json::parse(asked[0].payload).as_object();
    ASSERT_TRUE(question.contains("note")) << asked[0].payload;
    EXPECT_NE(std::string(question.at("note").as_string())
                  .find(server().name() + " is trusted through the certificate authority at " +
                        known_hosts().string() + ":1"),
              std::string::npos)
        << asked[0].payload;
    EXPECT_EQ(log_count("cannot ask a server for its host certificate"), 1u) << joined(process_log_lines());
}

}  // namespace
}  // namespace quorv::ssh::connect::test

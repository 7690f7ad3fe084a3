// The ways to an API server other than straight: through a saved SSH session's tunnel (IPv6
// literals without brackets as the tunnel's target, the TLS name staying the kubeconfig's, failures
// naming the kubeconfig's server), and through the kubeconfig's proxy-url: tinyproxy's HTTP
// CONNECT and the SOCKS5 of `ssh -D`.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kube_fixture.hpp"
#include "peers/sshd.hpp"
#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"
#include "sessions/catalog.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::k8s_test {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;
using testpeers::KubeconfigOptions;

// Lends both tests a private SSH server. One test reaches the API server through it as a saved
// session's jump host, the other logs in to it with `ssh -D` to get a SOCKS5 proxy.
class KubeRoutes : public KubeCommands {
  public:
    void SetUp() override {
        KubeCommands::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so without this check
        // an SSH server would be started for a test that is not going to run.
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        testpeers::SshdOptions options;
        options.keyboard_interactive = false;
        sshd_ = testpeers::Sshd::start(options);
    }

    // Valid only after SetUp has started sshd_, whose port goes into the saved session.
    std::string ssh_session() { return save_ssh_session("Jump", sshd_->port()); }

    // k8s_open, with the host key accepted as the user would.
    test::Answer open_accepting_host_keys(const std::string& cluster_id) {
        // A raw pointer is enough for the capture: the announcer is installed on this very
        // prompter, which state holds.
        prompts::TablePrompter* prompter = state->prompter.get();
        // Has to be in place before k8s_open, because the host key question comes up during that
        // call. It is answered from within the announcement, using the promptId of the payload;
        // other events are merely reported as delivered.
        prompter->set_announcer([prompter](std::string_view, std::string_view event, std::string payload) {
            if (event == "ssh-hostkey-prompt") {
                const json::value question = json::parse(payload);
                prompts::answer_host_key_prompt(prompter->tables(), question.at("promptId").as_string(),
                                                true);
            }
            return ok_status();
        });
        // The id is spliced in unescaped, so it must not contain quotes or backslashes.
        return shell->call("k8s_open", R"({"clusterId":")" + cluster_id + R"("})");
    }

    std::unique_ptr<testpeers::Sshd> sshd_;
};

TEST_F(KubeRoutes, ThroughASavedSshSessionWithTheKubeconfigsNames) {
    const std::string session = ssh_session();
    const std::string port = std::to_string(api().port());
    const std::string closed = std::to_string(testpeers::free_port());
    struct Case {
        const char* what;
        std::string server;
        std::string extra_cluster;
        std::string refused_prefix;  // empty: opens
    };
    // The TLS case dials localhost while the certificate is checked against kube.test, so it opens
    // only if the kubeconfig's name survives the tunnel. The last case names a port on which this
    // test starts no server.
    const std::vector<Case> cases = {
        {"IPv6 literal", "https://[::1]:" + port, "", ""},
        {"TLS server name", "https://localhost:" + port, "    tls-server-name: kube.test\n", ""},
        {"nothing listens behind", "https://127.0.0.1:" + closed, "",
         "Could not reach the API server at https://127.0.0.1:" + closed + "/: "},
    };
    for (const Case& c : cases) {
        KubeconfigOptions options;
        options.server = c.server;
        options.token = "good";
        options.extra_cluster = c.extra_cluster;
        // The kubeconfig is YAML of many lines and has to be escaped by quoted(), while the
        // session id goes in as it is. The empty id makes the save choose one, which is read back
        // below.
        const std::string args = R"({"id":"","name":"tunnelled","yaml":)" +
                                 quoted(api().kubeconfig(options)) +
                                 R"(,"context":"fake","route":{"kind":"session","sessionId":")" + session +
                                 R"("},"environment":"none","readOnly":false})";
        const std::string id(ok("k8s_cluster_save", args).at("id").as_string());
        // Cleared between saving and opening, so that the requests counted below come from
        // k8s_open and k8s_pods alone.
        api().clear_requests();
        const test::Answer answer = open_accepting_host_keys(id);
        if (c.refused_prefix.empty()) {
            ASSERT_TRUE(answer.resolved) << c.what << ": " << answer.json;
            ok("k8s_pods", R"({"key":")" + id + R"("})");
            const std::vector<json::value> seen = requests();
            // One request belongs to the opening and the second to the pod list. The call names no
            // namespace, hence the path without one.
            ASSERT_EQ(seen.size(), 2U) << c.what;
            EXPECT_EQ(seen[1].at("path"), "/api/v1/pods");
        } else {
            ASSERT_FALSE(answer.resolved) << c.what;
            // A rejection arrives as a JSON string; parsing removes the quotes and escapes before
            // the text is compared.
            const std::string text(json::parse(answer.json).as_string());
            EXPECT_TRUE(text.starts_with(c.refused_prefix)) << text;
            EXPECT_EQ(text.find("127.0.0.1:" + closed + "/", c.refused_prefix.size()), std::string::npos)
                << text;
        }
    }
}

TEST_F(KubeRoutes, ThroughTheKubeconfigsProxies) {
    testpeers::TempDir dir("quorv-k8s-proxy");
    const std::uint16_t http_port = testpeers::free_port();
    const std::string conf = (dir.path() / "tinyproxy.conf").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // tinyproxy reads it. ConnectPort limits CONNECT to the API server's port.
    std::ofstream(conf) << "Port " << http_port
                        << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nConnectPort " << api().port()
                        << "\nLogLevel Critical\n";
    // With -d tinyproxy stays in the foreground, so the Child is the proxy itself and stop() below
    // really ends it.
    testpeers::Child tinyproxy = testpeers::Child::start({"tinyproxy", "-d", "-c", conf});
    ASSERT_TRUE(testpeers::wait_listening(http_port));

    const std::uint16_t socks_port = testpeers::free_port();
    // -N runs no remote command and -D opens the SOCKS5 listener. Public keys are turned off so
    // that the login uses the password sshpass types, and no known_hosts file of the user is read
    // or changed.
    testpeers::Child socks = testpeers::Child::start(
        {"sshpass", "-p", testpeers::kPassword, "ssh", "-N", "-D", "127.0.0.1:" + std::to_string(socks_port),
         "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
         "PubkeyAuthentication=no", "-p", std::to_string(sshd_->port()),
         std::string(testpeers::kPasswordUser) + "@127.0.0.1"},
        {}, dir.path() / "ssh.log");
    ASSERT_TRUE(testpeers::wait_listening(socks_port));

    for (const std::string& proxy : {"http://127.0.0.1:" + std::to_string(http_port),
                                     "socks5://127.0.0.1:" + std::to_string(socks_port)}) {
        KubeconfigOptions options;
        options.token = "good";
        // The indentation and the line break belong to the value, because it is a raw line of YAML
        // for the cluster's mapping.
        options.extra_cluster = "    proxy-url: " + proxy + "\n";
        api().clear_requests();
        const std::string key = open(api().kubeconfig(options));
        EXPECT_EQ(ok("k8s_namespaces", R"({"key":")" + key + R"("})").as_array().size(), 0U) << proxy;
        // Counted at the API server: the opening and the namespace list both arrived through the
        // proxy.
        EXPECT_EQ(requests().size(), 2U) << proxy;
    }
    // From here nothing listens on http_port. The kubeconfig below still names it as proxy, yet
    // the refusal has to name the API server's address and not the proxy's.
    tinyproxy.stop();
    KubeconfigOptions gone;
    gone.token = "good";
    gone.extra_cluster = "    proxy-url: http://127.0.0.1:" + std::to_string(http_port) + "\n";
    const std::string id = save(api().kubeconfig(gone));
    const std::string refused = rejected("k8s_open", R"({"clusterId":")" + id + R"("})");
    EXPECT_TRUE(refused.starts_with(
        "Could not reach the API server at https://127.0.0.1:" + std::to_string(api().port()) + "/: "))
        << refused;
}

}  // namespace
}  // namespace quorv::k8s_test

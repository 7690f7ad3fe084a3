// k8s_helm_run on the SSH host of a cluster's route: the stand-in helm on that user's PATH (set by
// the test sshd's SetEnv) is run by the fixed script with the kubeconfig on its standard input, in
// a file only that user may read, and quoted names reach it as one argument each.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kube_fixture.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"
#include "sessions/catalog.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::k8s_test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace json = boost::json;

class HelmRemote : public KubeCommands {
  public:
    void SetUp() override {
        KubeCommands::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so
        // without this check the code below would go on with a fixture that is half built.
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        // The sshd user reads and writes here.
        fs::permissions(bin_.path(), fs::perms::all);
        fs::copy_file(QUORV_FAKE_HELM, bin_.path() / "helm");
        fs::permissions(bin_.path() / "helm", fs::perms::all);
        std::ofstream(bin_.path() / "answer.json") << R"({"stdout":"removed\n","exit":0})";
        testpeers::SshdOptions options;
        options.keyboard_interactive = false;
        options.extra_lines.push_back("SetEnv PATH=" + bin_.path().string() +
                                      ":/usr/bin:/bin QUORV_FAKE_HELM_DIR=" + bin_.path().string());
        sshd_ = testpeers::Sshd::start(options);
        prompts::TablePrompter* prompter = state->prompter.get();
        // The first connection to the new server asks whether its host key is accepted, and no
        // user is there to answer. The announcer says yes at once; other events are only
        // acknowledged.
        prompter->set_announcer([prompter](std::string_view, std::string_view event, std::string payload) {
            if (event == "ssh-hostkey-prompt") {
                const json::value question = json::parse(payload);
                prompts::answer_host_key_prompt(prompter->tables(), question.at("promptId").as_string(),
                                                true);
            }
            return ok_status();
        });
    }

    std::string ssh_session() { return save_ssh_session("Helm host", sshd_->port()); }

    // Declared before sshd_ and therefore destroyed after it, so the server is gone before its
    // folder is removed.
    testpeers::TempDir bin_{"quorv-remote-helm"};
    std::unique_ptr<testpeers::Sshd> sshd_;
};

TEST_F(HelmRemote, TheScriptGetsTheKubeconfigOnItsInputAndQuotedNames) {
    const std::string kubeconfig = good_kubeconfig();
    const std::string session = ssh_session();
    // The route names the saved SSH session, so the session has to exist before the cluster is
    // saved. This route is what makes helm run on the SSH host rather than here.
    const std::string id(
        ok("k8s_cluster_save", R"({"id":"","name":"remote","yaml":)" + quoted(kubeconfig) +
                                   R"(,"context":"fake","route":{"kind":"session","sessionId":")" + session +
                                   R"("},"environment":"none","readOnly":false})")
            .at("id")
            .as_string());
    // The space and the apostrophe would split or break a shell command line if they were not
    // quoted. The expected text is the stdout from answer.json, brought back over SSH.
    EXPECT_EQ(ok("k8s_helm_run",
                 R"({"clusterId":")" + id + R"(","action":"uninstall","namespace":"my shop","name":"it's"})"),
              "removed\n");
    std::ifstream in(bin_.path() / "calls.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const json::value call = json::parse(line);
    std::vector<std::string> args;
    for (const json::value& a : call.at("args").as_array()) args.emplace_back(a.as_string());
    ASSERT_EQ(args.size(), 9U);
    // The last argument is the path of the temporary kubeconfig, which the test cannot know
    // beforehand. The count of nine is checked first, so dropping it leaves exactly the fixed
    // part.
    args.pop_back();
    EXPECT_EQ(args, (std::vector<std::string>{"uninstall", "it's", "--wait", "--namespace", "my shop",
                                              "--kube-context", "fake", "--kubeconfig"}));
    EXPECT_EQ(call.at("mode"), "600");
    EXPECT_EQ(call.at("kubeconfig"), kubeconfig.c_str());
}

}  // namespace
}  // namespace quorv::k8s_test

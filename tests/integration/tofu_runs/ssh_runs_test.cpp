// Runs and one-shots over SSH against the sshd fixture, the stand-in `tofu` on the PATH that sshd
// sets: extra arguments with shell punctuation arrive as one word each, a failing remote state
// list is a failure, a dropped connection ends the run, and a connection that is not there ends it
// with its sentence.
#include <boost/json/parse.hpp>

#include <filesystem>

#include "tofu_fixture.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class TofuOverSsh : public TofuRuns {
  protected:
    void SetUp() override {
        TofuRuns::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        put_on_path("tofu");
        project();
        auto options = passwords_only();
        options.extra_lines = {"SetEnv PATH=" + bin().string() + ":/usr/bin:/bin"};
        sshd = testpeers::Sshd::start(options);
        json::object args = connect_args(*sshd, "t", "password");
        args["password"] = testpeers::kPassword;
        ASSERT_TRUE(connect(args).resolved);
    }

    std::unique_ptr<testpeers::Sshd> sshd;
};

TEST_F(TofuOverSsh, ShellPunctuationArrivesAsOneWordEach) {
    const json::object remote{{"projectId", project()}, {"target", over("t")}};
    EXPECT_EQ(rejected("tofu_state_list_resources", remote),
              "Command failed (exit 1): Error: No state file was found!\n");

    const std::vector<std::string> extra{"; touch pwned;", "$(touch pwned)", "'", "a b", "`touch pwned`"};
    const auto events = finished(run("import", over("t"), false, extra));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().done);
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    std::string chunks;
    for (const RunEvent& e : events)
        if (e.chunk) chunks += e.text;
    EXPECT_NE(chunks.find("Import successful!"), std::string::npos) << chunks;
    const auto all = calls();
    ASSERT_FALSE(all.empty());
    std::vector<std::string> argv;
    for (const auto& a : all.back().at("argv").as_array()) argv.emplace_back(a.as_string());
    std::vector<std::string> expected{"import"};
    expected.insert(expected.end(), extra.begin(), extra.end());
    expected.emplace_back("-no-color");
    EXPECT_EQ(argv, expected);
    EXPECT_EQ(all.back().at("env"), json::parse(R"({"TF_IN_AUTOMATION":"1","TF_INPUT":"0"})"));
    EXPECT_FALSE(fs::exists(folder() / "pwned"));
    EXPECT_EQ(ok("tofu_state_list_resources", remote), json::parse(R"(["; touch pwned;"])"));
    // Apply without Auto-approve never runs remotely.
    const auto refused = finished(run("apply", over("t")));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].stream, "stderr");
}

TEST_F(TofuOverSsh, ADroppedConnectionEndsTheRun) {
    const std::string id = run("validate", over("t"), false, {"-fake-sleep=120"});
    const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
    bool sleeping = false;
    while (!sleeping && std::chrono::steady_clock::now() < until) {
        for (const std::string& p : payloads("tofu-output-" + id))
            sleeping = sleeping || p.find("sleeping") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(sleeping);
    ok("ssh_disconnect", {{"connectionId", "t"}});
    const auto events = finished(id, std::chrono::seconds(60));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().done);
    EXPECT_EQ(events.back().text, "Command exited with code -1.");

    const auto gone = finished(run("init", over("t")));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].text, "Connection not found: t");
    EXPECT_EQ(rejected("tofu_workspace_list", {{"projectId", project()}, {"target", over("t")}}),
              "Connection not found: t");
}

}  // namespace
}  // namespace quorv::ipc::testing

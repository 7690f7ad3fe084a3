// Runs and one-shots over SSH against the sshd fixture, the stand-in `tofu` on the PATH that sshd
// sets: extra arguments with shell punctuation arrive as one word each, a failing remote state
// list is a failure, a dropped connection ends the run, a connection that is not there ends it
// with its sentence, and an encrypted project's passphrase reaches the tool under every login
// shell while another user of the host, watching every process's command line and environment,
// never sees it.
#include <pwd.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tofu_fixture.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class TofuOverSsh : public TofuRuns {
  protected:
    void SetUp() override { start_over(""); }
    void start_over(const std::string& login_shell) {
        TofuRuns::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        put_on_path("tofu");
        project();
        auto options = passwords_only();
        options.extra_lines = {"SetEnv PATH=" + bin().string() + ":/usr/bin:/bin"};
        options.login_shell = login_shell;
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

// A project folder whose name holds shell syntax is a folder of exactly that name on the host: a
// run and a one-shot work in it, and nothing in the name runs.
TEST_F(TofuOverSsh, AFolderNamedLikeShellSyntaxIsJustThatFolder) {
    const passwd* user = ::getpwnam(testpeers::kPasswordUser);
    ASSERT_NE(user, nullptr);
    const fs::path home = user->pw_dir;
    // Without a blank or a quote, which would have had the whole name quoted.
    const std::vector<std::string> names = {"p$(touch${IFS}w4mark1)q", "a`touch\tw4mark2`b",
                                            "c;touch${IFS}w4mark3;d", "e$(id>w4mark4)\\",
                                            "f'$(touch w4mark5)'"};
    for (const std::string& name : names) {
        const fs::path path = dir.path() / name;
        const json::value made =
            ok("tofu_create_project", {{"name", "odd"}, {"path", path.string()}, {"description", ""}});
        const std::string id(made.at("id").as_string());
        ::chmod(path.c_str(), 0777);
        const json::object request{{"projectId", id},     {"command", "init"},
                                   {"target", over("t")}, {"autoApprove", false},
                                   {"varFile", nullptr},  {"extraArgs", json::array{}}};
        const auto events = finished(std::string(ok("tofu_run_command", {{"request", request}}).as_string()));
        ASSERT_FALSE(events.empty()) << name;
        EXPECT_EQ(events.back().text, "Command completed successfully.") << name;
        EXPECT_EQ(ok("tofu_workspace_list", {{"projectId", id}, {"target", over("t")}}),
                  json::parse(R"({"workspaces":["default"],"current":"default"})"))
            << name;
        const auto made_calls = calls(path / ".fake-tofu-calls.jsonl");
        EXPECT_EQ(made_calls.size(), 2u) << name;
        for (const json::value& call : made_calls)
            EXPECT_EQ(call.at("cwd"), json::value(path.string())) << name;
    }
    for (const char* mark : {"w4mark1", "w4mark2", "w4mark3", "w4mark4", "w4mark5"})
        for (const fs::path& where : {home, dir.path(), fs::path("/")}) {
            EXPECT_FALSE(fs::exists(where / mark)) << where / mark;
            std::error_code ec;
            fs::remove(where / mark, ec);
        }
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
    // Cut short, the run says so: never an exit code that did not come.
    EXPECT_EQ(events.back().text, "The connection was closed before the command finished.");

    const auto gone = finished(run("init", over("t")));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].text, "Connection not found: t");
    EXPECT_EQ(rejected("tofu_workspace_list", {{"projectId", project()}, {"target", over("t")}}),
              "Connection not found: t");
}

// A user of the host that is not the run's: polls /proc every 50 ms as nobody.
class Watcher {
  public:
    Watcher(const fs::path& dir, const std::string& secret, const std::string& see)
        : log_(dir / "watcher.log") {
        const fs::path script = dir / "proc_watcher.py";
        fs::copy_file(QUORV_PROC_WATCHER, script, fs::copy_options::overwrite_existing);
        fs::permissions(script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                    fs::perms::group_read | fs::perms::group_exec);
        child_ = testpeers::Child::start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                          "/usr/bin/python3", script.string()},
                                         {{"WATCH_FOR", secret}, {"WATCH_SEE", see}}, log_);
        const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
        while (testpeers::read_file(log_).find("watching") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ends the watch; what it printed.
    std::string report() {
        child_.stop();
        return testpeers::read_file(log_);
    }

  private:
    fs::path log_;
    testpeers::Child child_;
};

class TofuUnderEachLoginShell : public TofuOverSsh, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        const std::string shell = GetParam();
        const std::string path = shell == "bash" ? "/bin/bash" : "/usr/bin/" + shell;
        if (!fs::exists(path)) {
            if (std::getenv("CI") != nullptr) FAIL() << path << " is not installed";
            GTEST_SKIP() << path << " is not installed";
        }
        start_over(shell);
    }
};

TEST_P(TofuUnderEachLoginShell, ThePassphraseReachesTheToolAndNoOtherUserSeesIt) {
    // The watcher looks for the passphrase's first word: it stands in every form the passphrase
    // could take in a command line, quoted or not.
    const std::string token = "Qv-" + std::string(GetParam()) + "-s3cret";
    const std::string passphrase = token + " 'q' $(id) \\x";
    ok("tofu_update_encryption",
       {{"projectId", project()},
        {"encryption", json::object{{"enabled", true}, {"passphrase", passphrase}}}});
    write(folder() / ".fake-tofu-encrypted", passphrase);
    Watcher watcher(dir.path(), token, "-fake-sleep=");

    const auto planned = finished(run("plan", over("t"), false, {"-fake-sleep=2"}));
    ASSERT_FALSE(planned.empty());
    EXPECT_EQ(planned.back().text, "Plan complete: changes pending.") << planned.back().text;
    EXPECT_EQ(calls().back().at("env").at("TF_VAR_quorv_state_passphrase"), json::value(passphrase));
    // The plan's review and the state, over the same connection.
    const json::object remote{{"projectId", project()}, {"target", over("t")}};
    EXPECT_EQ(ok("tofu_show_plan_json", remote).at("hasChanges"), true);
    finished(run("apply", over("t"), true, {"-fake-sleep=1"}));
    EXPECT_EQ(ok("tofu_state_list_resources", remote), json::parse(R"(["null_resource.web"])"));
    EXPECT_EQ(ok("tofu_workspace_list", remote),
              json::parse(R"({"workspaces":["default"],"current":"default"})"));
    for (const json::value& call : calls())
        EXPECT_EQ(call.at("env").at("TF_VAR_quorv_state_passphrase"), json::value(passphrase)) << call;

    const std::string report = watcher.report();
    EXPECT_EQ(report.find("leak "), std::string::npos) << report;
    // It watched while the tool ran (the sleeping runs' command lines were in sight).
    std::istringstream lines(report);
    std::string word;
    long scans = 0, seen = 0;
    while (lines >> word)
        if (word == "scans")
            lines >> scans;
        else if (word == "seen")
            lines >> seen;
    EXPECT_GT(seen, 0) << report;
    // No staging file is left behind in the temporary folder.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("tmp.") &&
                     testpeers::read_file(entry.path()).find(passphrase) != std::string::npos)
            << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Shells, TofuUnderEachLoginShell, ::testing::Values("sh", "bash", "zsh", "fish"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quorv::ipc::testing

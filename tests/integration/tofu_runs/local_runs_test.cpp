// Runs on this machine through tofu_run_command: the refusals of apply and destroy, plan's exit 2
// and the apply of the saved plan, a pinned version installed inside the run, 20 MiB with a byte
// that is not UTF-8, a death by signal, CR LF, the missing tool, terraform as the fallback and an
// encrypted project's passphrase. Every run sends exactly one done line, and it comes last.
#include <boost/json/parse.hpp>

#include <filesystem>

#include "peers/release_feed.hpp"
#include "tofu/run/command_args.hpp"
#include "tofu/run/local_run.hpp"
#include "tofu_fixture.hpp"
#include "toolchain/slot.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Exactly one done line, and it is the last event.
void expect_one_done_last(const std::vector<RunEvent>& events) {
    // A fatal check can only stand in a function that returns void. It stops here on an empty list
    // because calling back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    std::size_t done = 0;
    for (const RunEvent& e : events) done += e.done ? 1 : 0;
    EXPECT_EQ(done, 1u);
    EXPECT_TRUE(events.back().done);
}

// The steps depend on each other: apply is refused until plan has left its file in the folder, and
// then runs that file.
TEST_F(TofuRuns, RefusalsThenPlanEnablesTheSavedPlanWhichApplyUses) {
    put_on_path("tofu");
    auto events = finished(run_here("apply"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stream, "stderr");
    EXPECT_EQ(events[0].text, tofu::kApplyRefused);
    EXPECT_EQ(events[0].exit_code, json::value(1));
    events = finished(run_here("destroy"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, tofu::kDestroyRefused);
    // The refusals are decided before any process starts, so the tool on PATH has recorded no
    // call.
    EXPECT_TRUE(calls().empty());

    events = finished(run_here("plan"));
    expect_one_done_last(events);
    EXPECT_EQ(events.back().stream, "system");
    EXPECT_EQ(events.back().text, "Plan complete: changes pending.");
    // Exit code 2 from plan means success with changes pending, so it is reported on the system
    // stream with its own sentence and not as a failure. The code itself is passed on unchanged.
    EXPECT_EQ(events.back().exit_code, json::value(2));
    const auto out = lines(events, "stdout");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(json::parse(out[1]).at("type"), json::value("change_summary"));
    // This file is what lifts the refusal of the next apply.
    EXPECT_TRUE(fs::is_regular_file(folder() / ".quorv-plan"));

    events = finished(run_here("apply"));
    expect_one_done_last(events);
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    const auto all = calls();
    // One call is the plan and the other the apply; the two refusals at the start added none.
    ASSERT_EQ(all.size(), 2u);
    // The saved plan is the last argument and there is no -auto-approve, because applying a saved
    // plan asks no question.
    EXPECT_EQ(argv_of(all[1]),
              (std::vector<std::string>{"apply", "-json", "-input=false", "-no-color", ".quorv-plan"}));
    EXPECT_EQ(all[1].at("cwd"), json::value(folder().string()));
    // The whole recorded environment is compared, so a project without encryption must not get a
    // passphrase variable.
    EXPECT_EQ(all[1].at("env"), json::parse(R"({"TF_IN_AUTOMATION":"1","TF_INPUT":"0"})"));

    // A directory of the plan's name is no saved plan.
    fs::remove(folder() / ".quorv-plan");
    fs::create_directory(folder() / ".quorv-plan");
    events = finished(run_here("apply"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, tofu::kApplyRefused);
}

TEST_F(TofuRuns, AMissingPinnedVersionIsInstalledInsideTheRun) {
    // The feed offers only 1.9.0 while the PATH holds 1.8.0, so the version that ran can be told
    // from its output.
    testpeers::ReleaseFeedPeer feed(dir.path() / "feed", {"1.9.0"});
    ASSERT_TRUE(feed.started());
    // The feed has to be exchanged before the run starts, since the installation inside the run
    // takes its downloads from this slot.
    state->slot<toolchain::ToolchainSlot>().feed =
        std::make_shared<const toolchain::ReleaseFeed>(toolchain::FeedOptions{
            feed.base(), feed.downloads(), "Quorv (https://example.test/quorv)", feed.ca()});
    put_on_path("tofu");  // reports 1.8.0
    // The project is made first, because the pin is written into its folder.
    project();
    write(folder() / ".opentofu-version", "1.9.0\n");

    auto events = finished(run_here("init"));
    expect_one_done_last(events);
    const fs::path exe = state->data_dir() / "tools" / "opentofu" / "1.9.0" / "tofu";
    // The installation's progress and the closing sentence of the command share one stream, in
    // this order. The end of the installation must not send a done line of its own; only the
    // command's end does.
    EXPECT_EQ(
        lines(events, "system"),
        (std::vector<std::string>{
            "This project pins OpenTofu 1.9.0. Installing it…", "Downloading tofu_1.9.0_linux_amd64.tar.gz…",
            "Verifying against the published SHA256SUMS…", "Unpacking…",
            "OpenTofu 1.9.0 installed at " + exe.string(), "Command completed successfully."}));
    // The installed release ran, not the PATH's other version.
    EXPECT_EQ(lines(events, "stdout"), (std::vector<std::string>{"OpenTofu v1.9.0", "on linux_amd64"}));
    // The tool on PATH records its calls and the release from the feed does not, so an empty list
    // means that the PATH's tool was not used.
    EXPECT_TRUE(calls().empty());
}

TEST_F(TofuRuns, APinnedProjectsOneShotNeverStartsAnotherVersion) {
    put_on_path("tofu");  // reports 1.8.0
    project();
    // The leading v and the line end are not part of the version: the refusals below speak of
    // plain 1.7.0.
    write(folder() / ".opentofu-version", "v1.7.0\n");
    // A one-shot does not install a missing pin as a run does. It refuses, and does not fall back
    // to the 1.8.0 on PATH.
    EXPECT_EQ(rejected("tofu_state_list_resources", {{"projectId", project()}, {"target", local()}}),
              "OpenTofu 1.7.0 is not installed");
    EXPECT_EQ(rejected("tofu_workspace_list", {{"projectId", project()}, {"target", local()}}),
              "OpenTofu 1.7.0 is not installed");
    EXPECT_TRUE(calls().empty());
    // The PATH's executable reporting exactly the pin is the project's.
    write(folder() / ".opentofu-version", "1.8.0\n");
    EXPECT_EQ(ok("tofu_workspace_list", {{"projectId", project()}, {"target", local()}}),
              json::parse(R"({"workspaces":["default"],"current":"default"})"));
    // Only the workspace command is recorded. Finding out the executable's version adds no entry.
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(TofuRuns, TwentyMebibytesWithABadByteNeverStall) {
    put_on_path("tofu");
    // The long time limit leaves room for slow machines; a run that stalls would end in this
    // limit.
    const auto events = finished(run_here("validate", false, {"-fake-flood=20"}), std::chrono::seconds(240));
    expect_one_done_last(events);
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    const auto out = lines(events, "stdout");
    // The flood is counted in units of 128 bytes: 20 MiB / 128 = 163840 lines.
    const std::size_t expected = 20u * 1024 * 1024 / 128;
    // The two extra lines are the one with the bad bytes and the closing "flood end".
    ASSERT_EQ(out.size(), expected + 2);
    // The bad line sits just past the middle, at index 81921. The undecodable part becomes U+FFFD
    // and the rest of the line is kept, so bad input neither ends the run nor drops a line.
    EXPECT_EQ(out[expected / 2 + 1], "bad \uFFFD\uFFFD byte");
    EXPECT_EQ(out.back(), "flood end");
    // One stderr line is expected for each 4096 stdout lines, rounded up: (163840 + 4095) / 4096 =
    // 40. Both streams thus have to be read during the same run.
    EXPECT_EQ(lines(events, "stderr").size(), (expected + 4095) / 4096);
}

TEST_F(TofuRuns, ASignalDeathCrLfAndTheMissingTool) {
    // Nothing has been put on PATH yet, so this run ends with a single line that is both the error
    // and the end.
    auto events = finished(run_here("init"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stream, "stderr");
    EXPECT_EQ(events[0].text, tofu::kNotInstalledLine);
    EXPECT_EQ(events[0].exit_code, json::value(1));

    put_on_path("tofu");
    events = finished(run_here("validate", false, {"-fake-signal"}));
    expect_one_done_last(events);
    EXPECT_EQ(lines(events, "stdout"), std::vector<std::string>{"about to end by a signal"});
    // A death by signal is given as 128 plus the signal's number, as shells do: 128 + 15 for
    // SIGTERM is 143.
    EXPECT_EQ(events.back().text, "Command exited with code 143.");
    EXPECT_EQ(events.back().exit_code, json::value(143));

    events = finished(run_here("init", false, {"-fake-crlf"}));
    // The CR before the LF belongs to the line end and must not stay in the text.
    EXPECT_EQ(lines(events, "stdout"),
              std::vector<std::string>{"OpenTofu has been successfully initialized!"});
}

TEST_F(TofuRuns, AFailingToolEndsWithItsCodeAndAStartThatFailsWithItsSentence) {
    put_on_path("tofu");
    project();
    write(folder() / ".fake-tofu-plan-exit", "1");
    auto events = finished(run_here("plan"));
    expect_one_done_last(events);
    EXPECT_EQ(lines(events, "stderr"), std::vector<std::string>{"Error: Invalid reference"});
    EXPECT_EQ(events.back().text, "Command exited with code 1.");
    EXPECT_EQ(events.back().exit_code, json::value(1));
    // A failed plan must leave no plan file, since its presence alone would let the next apply
    // through.
    EXPECT_FALSE(fs::exists(folder() / ".quorv-plan"));

    // The tool is still on PATH, but the folder the run would start in is gone, so starting the
    // process itself fails.
    fs::remove_all(folder());
    events = finished(run_here("init"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stream, "stderr");
    EXPECT_EQ(events[0].text, "Failed to spawn tofu: No such file or directory");
    EXPECT_EQ(events[0].exit_code, json::value(1));
}

TEST_F(TofuRuns, TerraformIsTakenWhenNoTofuIsOnPath) {
    put_on_path("terraform");
    project();
    // The fallback is reported like any other executable found on PATH: source is "path" and
    // pathAvailable is true, although its name is terraform.
    EXPECT_EQ(
        ok("tofu_binary_status", {{"projectId", project()}}),
        json::parse(
            R"({"resolved":{"path":")" + (bin() / "terraform").string() +
            R"(","version":"1.5.7","source":"path"},"installed":[],"pinned":null,"pinSource":null,"pathAvailable":true})"));
    finished(run_here("init"));
    const auto all = calls();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at("prog"), json::value("terraform"));
}

TEST_F(TofuRuns, AnEncryptedProjectsRunsCarryItsPassphrase) {
    put_on_path("tofu");
    // The space and the single quote would be split or lost if the passphrase went through a shell
    // unquoted, so the exact comparisons below cover that too.
    ok("tofu_update_encryption",
       {{"projectId", project()},
        {"encryption", json::object{{"enabled", true}, {"passphrase", "pa ss'wd"}}}});
    write(folder() / ".fake-tofu-encrypted", "pa ss'wd");
    const auto events = finished(run_here("plan"));
    EXPECT_EQ(events.back().exit_code, json::value(2));
    EXPECT_EQ(calls().back().at("env").at("TF_VAR_quorv_state_passphrase"), json::value("pa ss'wd"));
    // The one-shots of the project carry it too: plan review, state, outputs and workspaces.
    const json::object here{{"projectId", project()}, {"target", local()}};
    const json::value summary = ok("tofu_show_plan_json", here);
    EXPECT_EQ(summary.at("hasChanges"), true);
    EXPECT_EQ(calls().back().at("env").at("TF_VAR_quorv_state_passphrase"), json::value("pa ss'wd"));
    finished(run_here("apply", true));
    // The state exists only after the approved apply, so the state and output checks have to
    // follow it.
    EXPECT_EQ(ok("tofu_state_list_resources", here), json::parse(R"(["null_resource.web"])"));
    EXPECT_EQ(ok("tofu_get_output_values", here).as_array().size(), 2u);
    EXPECT_EQ(ok("tofu_workspace_list", here),
              json::parse(R"({"workspaces":["default"],"current":"default"})"));
    // The extra arguments are the old and the new address. The listing after it must show the new
    // one, so the move really reached the state.
    const auto moved = finished(run_here("stateMv", false, {"null_resource.web", "null_resource.api"}));
    EXPECT_EQ(moved.back().exit_code, json::value(0));
    EXPECT_EQ(ok("tofu_state_list_resources", here), json::parse(R"(["null_resource.api"])"));
    // The earlier checks look at the last call only; this one goes over all recorded calls, so
    // none may have run without the passphrase.
    for (const json::value& call : calls())
        EXPECT_EQ(call.at("env").at("TF_VAR_quorv_state_passphrase"), json::value("pa ss'wd")) << call;
}

TEST_F(TofuRuns, TheSwitchComesFirst) {
    project();
    ok("devops_set_enabled", {{"tool", "tofu"}, {"enabled", false}});
    const std::string off = "OpenTofu is turned off. Turn it on in Settings → DevOps.";
    // The project does not exist. With the switch off the switch text wins, and with it on the
    // same request gets as far as the lookup and fails there.
    json::object request{{"projectId", "nope"},
                         {"command", "plan"},
                         {"target", local()},
                         {"autoApprove", false},
                         {"extraArgs", json::array{}}};
    EXPECT_EQ(rejected("tofu_run_command", {{"request", request}}), off);
    EXPECT_EQ(rejected("tofu_binary_status", {}), off);
    EXPECT_EQ(rejected("tofu_get_cached_schema", {{"projectId", "nope"}}), off);
    ok("devops_set_enabled", {{"tool", "tofu"}, {"enabled", true}});
    EXPECT_EQ(rejected("tofu_run_command", {{"request", request}}), "Project not found");
    // rfind with position 0 tests only the start of the name, giving 0 exactly when the prefix is
    // there. A refused run must send no output events, not even a done line.
    for (const auto& e : shell->events()) EXPECT_NE(e.name.rfind("tofu-output-", 0), 0u) << e.name;
}

}  // namespace
}  // namespace quorv::ipc::testing

// The argument list of each kind of request, the run rules of apply and destroy, the closing
// texts, and the request as the page sends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/records.hpp"
#include "tofu/run/command_args.hpp"

namespace quorv::tofu {
namespace {

using Args = std::vector<std::string>;

// Builds a request with only the parts a test cares about. The target keeps its default value,
// which ApplyAndDestroyRules relies on before it sets an Ssh target. The project id is fixed
// because it does not appear in the argument lists.
TofuCommandRequest request(TofuCommand c, bool auto_approve = false, std::optional<std::string> var_file = {},
                           Args extra = {}) {
    TofuCommandRequest r;
    r.projectId = "p";
    r.command = c;
    r.autoApprove = auto_approve;
    r.varFile = std::move(var_file);
    r.extraArgs = std::move(extra);
    return r;
}

// Runs each command without a variable file, extra arguments or saved plan, so the lists show just
// the fixed words and flags.
TEST(TofuArgs, EachCommandGetsItsWordsAndFlags) {
    struct Case {
        TofuCommand command;
        bool auto_approve;
        // The whole list in order; a flag that moves fails the case as much as one that is
        // missing.
        Args expected;
    };
    // Approval adds -auto-approve to apply and destroy, while validate ignores it although its
    // case sets it. The commands output, show, providers schema and state list go without
    // -no-color, so a change that adds the flag to every command fails here.
    const Case cases[] = {
        {TofuCommand::init, false, {"init", "-no-color"}},
        {TofuCommand::plan,
         false,
         {"plan", "-out=.quorv-plan", "-detailed-exitcode", "-json", "-input=false", "-no-color"}},
        {TofuCommand::apply, true, {"apply", "-auto-approve", "-json", "-input=false", "-no-color"}},
        {TofuCommand::apply, false, {"apply", "-json", "-input=false", "-no-color"}},
        {TofuCommand::destroy, true, {"destroy", "-auto-approve", "-json", "-input=false", "-no-color"}},
        {TofuCommand::validate, true, {"validate", "-no-color"}},
        {TofuCommand::test, false, {"test", "-no-color"}},
        {TofuCommand::output, false, {"output"}},
        {TofuCommand::show, false, {"show"}},
        {TofuCommand::providersSchema, false, {"providers", "schema", "-json"}},
        {TofuCommand::stateList, false, {"state", "list"}},
        {TofuCommand::stateShow, false, {"state", "show", "-no-color"}},
        {TofuCommand::stateRm, false, {"state", "rm", "-no-color"}},
        {TofuCommand::stateMv, false, {"state", "mv", "-no-color"}},
        {TofuCommand::import_, false, {"import", "-no-color"}},
        {TofuCommand::fmt, false, {"fmt", "-no-color"}},
        {TofuCommand::fmtCheck, false, {"fmt", "-check", "-no-color"}},
        {TofuCommand::workspaceList, false, {"workspace", "list", "-no-color"}},
        {TofuCommand::workspaceNew, false, {"workspace", "new", "-no-color"}},
        {TofuCommand::workspaceSelect, false, {"workspace", "select", "-no-color"}},
        {TofuCommand::workspaceDelete, false, {"workspace", "delete", "-no-color"}},
    };
    // The false argument means that no saved plan is applied. On a failure the command is printed
    // in its JSON form, which tells the cases of the loop apart.
    for (const Case& c : cases)
        EXPECT_EQ(tofu_command_args(request(c.command, c.auto_approve), false), c.expected)
            << records::to_json(c.command);
}

TEST(TofuArgs, VarFileExtraArgumentsAndTheSavedPlan) {
    // Fixes the places: the command's own flags, then -var-file, then the extra arguments, then
    // -no-color. A user's -target=a.b thus comes after the variable file.
    EXPECT_EQ(tofu_command_args(request(TofuCommand::plan, false, "prod.tfvars", {"-target=a.b"}), false),
              (Args{"plan", "-out=.quorv-plan", "-detailed-exitcode", "-json", "-input=false",
                    "-var-file=prod.tfvars", "-target=a.b", "-no-color"}));
    // The saved plan: no -var-file, and the plan file last.
    EXPECT_EQ(tofu_command_args(request(TofuCommand::apply, false, "prod.tfvars", {"-lock=false"}), true),
              (Args{"apply", "-json", "-input=false", "-lock=false", "-no-color", ".quorv-plan"}));
    // A variable file goes with every command; extra arguments stay whole.
    EXPECT_EQ(
        tofu_command_args(request(TofuCommand::workspaceNew, false, "a b.tfvars", {"; $(x) 'y'"}), false),
        (Args{"workspace", "new", "-var-file=a b.tfvars", "; $(x) 'y'", "-no-color"}));
}

// One apply request is changed step by step, so the order of the lines matters: first unapproved
// with the default target, then unapproved over Ssh, then approved over Ssh.
TEST(TofuArgs, ApplyAndDestroyRules) {
    TofuCommandRequest apply = request(TofuCommand::apply);
    // For an unapproved apply the second argument decides: true lets it run from the saved plan,
    // false gets it refused.
    EXPECT_TRUE(decide_run(apply, true).use_saved_plan);
    EXPECT_FALSE(decide_run(apply, true).refused);
    EXPECT_EQ(decide_run(apply, false).refused, std::string(kApplyRefused));
    // The saved plan does not help an Ssh target: the same call that was accepted above is now
    // refused.
    apply.target = target::Ssh{"c"};
    EXPECT_EQ(decide_run(apply, true).refused, std::string(kApplyRefused));
    // Approval lifts the refusal, but the run still does not use the saved plan, even with true as
    // the second argument.
    apply.autoApprove = true;
    EXPECT_FALSE(decide_run(apply, true).refused);
    EXPECT_FALSE(decide_run(apply, true).use_saved_plan);
    // Unlike apply, an unapproved destroy is refused even with true as the second argument; only
    // approval lets it run.
    EXPECT_EQ(decide_run(request(TofuCommand::destroy), true).refused, std::string(kDestroyRefused));
    EXPECT_FALSE(decide_run(request(TofuCommand::destroy, true), false).refused);
    EXPECT_FALSE(decide_run(request(TofuCommand::plan), false).refused);
    // The checks above compare with the constants themselves and would follow any rewording. The
    // lengths make a change of the sentences show up here.
    EXPECT_EQ(kApplyRefused.size(), 86u);
    EXPECT_EQ(kDestroyRefused.size(), 61u);
}

// The closing text depends on the exit code and on the arguments the run was started with.
TEST(TofuArgs, ClosingTexts) {
    const Args plan = tofu_command_args(request(TofuCommand::plan), false);
    const Args validate = tofu_command_args(request(TofuCommand::validate), false);
    EXPECT_EQ(run_summary_text(plan, 0), "Command completed successfully.");
    // With -detailed-exitcode, code 2 means that the plan succeeded and found changes, so it must
    // not be reported as a failure. Without that flag, as for validate below, 2 is an ordinary
    // exit code.
    EXPECT_EQ(run_summary_text(plan, 2), "Plan complete: changes pending.");
    EXPECT_EQ(run_summary_text(validate, 2), "Command exited with code 2.");
    // The flag decides, not the command word: validate with -detailed-exitcode gets the plan
    // sentence too.
    EXPECT_EQ(run_summary_text({"validate", "-detailed-exitcode"}, 2), "Plan complete: changes pending.");
    EXPECT_EQ(run_summary_text(validate, -1), "Command exited with code -1.");
    EXPECT_EQ(run_summary_text(validate, 143), "Command exited with code 143.");
}

TEST(TofuArgs, TheRequestAsThePageSendsIt) {
    // Here varFile is null and in the next request it is absent; both are accepted. The word
    // import maps to the enumerator import_.
    auto r = records::from_json<TofuCommandRequest>(
        R"({"projectId":"p","command":"import","target":{"type":"ssh","connection_id":"c1"},"autoApprove":false,"varFile":null,"extraArgs":["a"]})");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->command, TofuCommand::import_);
    // std::get throws if the target was read as another kind, which fails the test as well.
    EXPECT_EQ(std::get<target::Ssh>(r->target).connection_id, "c1");
    EXPECT_FALSE(r->varFile);
    r = records::from_json<TofuCommandRequest>(
        R"({"projectId":"p","command":"plan","target":{"type":"local"},"autoApprove":true,"extraArgs":[]})");
    ASSERT_TRUE(r) << r.message();
    EXPECT_TRUE(r->target.is_local());
    // Each text differs from the accepted plan request above in one point: no extraArgs, which has
    // no default; ssh without its connection_id; an unknown command; an unknown target type; and
    // projectId given twice.
    const char* refused[] = {
        R"({"projectId":"p","command":"plan","target":{"type":"local"},"autoApprove":true})",
        R"({"projectId":"p","command":"plan","target":{"type":"ssh"},"autoApprove":true,"extraArgs":[]})",
        R"({"projectId":"p","command":"planet","target":{"type":"local"},"autoApprove":true,"extraArgs":[]})",
        R"({"projectId":"p","command":"plan","target":{"type":"wsl"},"autoApprove":true,"extraArgs":[]})",
        R"({"projectId":"p","projectId":"q","command":"plan","target":{"type":"local"},"autoApprove":true,"extraArgs":[]})",
    };
    for (const char* text : refused) EXPECT_FALSE(records::from_json<TofuCommandRequest>(text)) << text;
    // Exit code 0 has to be written as 0, and the missing code of an unfinished run, below, as
    // null. The line's members stand directly in the object, with no level added by RunOutput.
    const RunOutputLine line{"r", "system", "Command completed successfully.", true, 0};
    EXPECT_EQ(
        records::to_json(RunOutput{line}),
        R"({"runId":"r","stream":"system","line":"Command completed successfully.","done":true,"exitCode":0})");
    EXPECT_EQ(records::to_json(RunOutput{RunOutputLine{"r", "stdout", "x", false, std::nullopt}}),
              R"({"runId":"r","stream":"stdout","line":"x","done":false,"exitCode":null})");
}

}  // namespace
}  // namespace quorv::tofu

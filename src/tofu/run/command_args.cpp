/*
 * Decides whether a run request may go ahead, builds the tool's arguments and words the sentence
 * that closes the run. The use_saved_plan that decide_run settles is the second parameter of
 * tofu_command_args, and run_summary_text reads the finished argument list to interpret the exit
 * code.
 */
#include "tofu/run/command_args.hpp"

#include <algorithm>

namespace quorv::tofu {

namespace {

std::vector<std::string> words_of(const TofuCommandRequest& r) {
    // Shared by apply and destroy. Without autoApprove the approval flag is left out, and
    // decide_run then lets only an apply of the saved plan through.
    const auto approving = [&](const char* word) {
        std::vector<std::string> w{word};
        if (r.autoApprove) w.emplace_back("-auto-approve");
        w.emplace_back("-json");
        w.emplace_back("-input=false");
        return w;
    };
    switch (r.command) {
        case TofuCommand::init:
            return {"init"};
        case TofuCommand::plan:
            // With -detailed-exitcode the tool exits with 0 for no changes, 1 for an error and 2
            // for pending changes, which run_summary_text relies on.
            return {"plan", "-out=" + std::string(kSavedPlan), "-detailed-exitcode", "-json", "-input=false"};
        case TofuCommand::apply:
            return approving("apply");
        case TofuCommand::destroy:
            return approving("destroy");
        case TofuCommand::validate:
            return {"validate"};
        case TofuCommand::test:
            return {"test"};
        case TofuCommand::output:
            return {"output"};
        case TofuCommand::show:
            return {"show"};
        case TofuCommand::providersSchema:
            return {"providers", "schema", "-json"};
        case TofuCommand::stateList:
            return {"state", "list"};
        case TofuCommand::stateShow:
            return {"state", "show"};
        case TofuCommand::stateRm:
            return {"state", "rm"};
        case TofuCommand::stateMv:
            return {"state", "mv"};
        case TofuCommand::import_:
            return {"import"};
        case TofuCommand::fmt:
            return {"fmt"};
        case TofuCommand::fmtCheck:
            return {"fmt", "-check"};
        case TofuCommand::workspaceList:
            return {"workspace", "list"};
        case TofuCommand::workspaceNew:
            return {"workspace", "new"};
        case TofuCommand::workspaceSelect:
            return {"workspace", "select"};
        case TofuCommand::workspaceDelete:
            return {"workspace", "delete"};
    }
    // Reached only by a value that matches no case, so a new enumerator without a case would give
    // an empty command.
    return {};
}

bool colourless(TofuCommand c) {
    return c != TofuCommand::output && c != TofuCommand::show && c != TofuCommand::providersSchema &&
           c != TofuCommand::stateList;
}

}  // namespace

std::vector<std::string> tofu_command_args(const TofuCommandRequest& request, bool use_saved_plan) {
    std::vector<std::string> args = words_of(request);
    // A saved plan already carries the variable values it was made with.
    if (request.varFile && !use_saved_plan) args.push_back("-var-file=" + *request.varFile);
    args.insert(args.end(), request.extraArgs.begin(), request.extraArgs.end());
    if (colourless(request.command)) args.emplace_back("-no-color");
    // The plan file is a positional argument, so it follows the flags.
    if (request.command == TofuCommand::apply && use_saved_plan) args.emplace_back(kSavedPlan);
    return args;
}

// Code 2 from a plan means pending changes, while 2 from a validate without that flag reads
// "Command exited with code 2."
std::string run_summary_text(const std::vector<std::string>& args, int code) {
    if (code == 0) return "Command completed successfully.";
    if (code == 2 && std::find(args.begin(), args.end(), "-detailed-exitcode") != args.end())
        return "Plan complete: changes pending.";
    return "Command exited with code " + std::to_string(code) + ".";
}

// An apply with autoApprove leaves use_saved_plan false even when a saved plan exists. Without
// autoApprove it needs both a local target and the plan file, so an SSH target is refused whatever
// saved_plan_is_file says.
RunDecision decide_run(const TofuCommandRequest& request, bool saved_plan_is_file) {
    RunDecision d;
    if (request.command == TofuCommand::apply && !request.autoApprove) {
        if (request.target.is_local() && saved_plan_is_file)
            d.use_saved_plan = true;
        else
            d.refused = std::string(kApplyRefused);
    } else if (request.command == TofuCommand::destroy && !request.autoApprove) {
        d.refused = std::string(kDestroyRefused);
    }
    return d;
}

}  // namespace quorv::tofu

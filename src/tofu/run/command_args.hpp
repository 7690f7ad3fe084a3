// What a run request becomes: the tool's argument list, whether it may run at all (apply and
// destroy without Auto-approve), and the closing sentence of a run whose tool has exited.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tofu/run/run_records.hpp"

namespace quorv::tofu {

// The saved plan in the project folder: plan runs write it, apply without Auto-approve applies it.
inline constexpr std::string_view kSavedPlan = ".quorv-plan";

inline constexpr std::string_view kApplyRefused =
    "Run Plan first, then Apply applies exactly what it showed — or turn on Auto-approve.";
inline constexpr std::string_view kDestroyRefused =
    "Destroy needs Auto-approve: there is no plan to review first.";

// The command's words and flags, -var-file=<varFile> (not with the saved plan), the extra
// arguments as they are, -no-color (not for output, show, providersSchema and stateList) and, for
// an apply of the saved plan, ".quorv-plan" last.
std::vector<std::string> tofu_command_args(const TofuCommandRequest& request, bool use_saved_plan);

// "Command completed successfully." for 0, "Plan complete: changes pending." for 2 when the
// arguments hold -detailed-exitcode, else "Command exited with code {}.".
std::string run_summary_text(const std::vector<std::string>& args, int code);

// Whether a request may run, and with the saved plan.
struct RunDecision {
    std::optional<std::string> refused;  // the refusal's line
    bool use_saved_plan = false;
};
RunDecision decide_run(const TofuCommandRequest& request, bool saved_plan_is_file);

}  // namespace quorv::tofu

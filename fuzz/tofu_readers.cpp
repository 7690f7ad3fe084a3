// libFuzzer target: the readers of what OpenTofu prints over arbitrary text: the saved plan's JSON,
// the provider schemas, the outputs and the workspace list. Whatever they accept keeps their rules:
// a plan has changes exactly when one of its resources changes, the schemas come in byte order of
// their sources, the outputs in byte order of their names, and the workspace list is never empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tofu/readers/cli_text.hpp"
#include "tofu/readers/plan_summary.hpp"
#include "tofu/readers/provider_schemas.hpp"

using namespace quorv::tofu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto plan = parse_plan_json(text); plan.ok()) {
        const bool changes = std::any_of(plan->resourceChanges.begin(), plan->resourceChanges.end(),
                                         [](const PlanChange& c) { return c.action != PlanAction::noOp; });
        if (changes != plan->hasChanges) __builtin_trap();
    }
    if (const auto schemas = parse_provider_schemas(text); schemas.ok()) {
        if (!std::is_sorted(schemas->begin(), schemas->end(),
                            [](const auto& a, const auto& b) { return a.source < b.source; }))
            __builtin_trap();
    }
    if (const auto outputs = parse_output_values(text); outputs.ok()) {
        if (!std::is_sorted(outputs->begin(), outputs->end(),
                            [](const auto& a, const auto& b) { return a.name < b.name; }))
            __builtin_trap();
    }
    const TofuWorkspaceList workspaces = parse_workspace_list(text);
    if (workspaces.workspaces.empty()) __builtin_trap();
    for (const auto& line : trimmed_lines(text))
        if (line.empty()) __builtin_trap();
    return 0;
}

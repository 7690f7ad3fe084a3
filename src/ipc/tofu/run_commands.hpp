// The OpenTofu commands that run the tool or read what it leaves: runs with streamed output, the
// one-shot runs (state, outputs, workspaces, formatting, the saved plan, provider schemas), the
// dependency graph, and the OpenTofu executables (status, pin, removal, installation).
//
//   tofu_run_command        { request: TofuCommandRequest }          -> run id ("tofu-output-<id>")
//   tofu_state_list_resources, tofu_get_output_values { projectId, target }
//   tofu_workspace_list     { projectId, target }                     -> TofuWorkspaceList
//   tofu_workspace_new/select/delete { projectId, target, name }     -> null
//   tofu_fmt                { projectId, target, checkOnly }          -> TofuFmtResult
//   tofu_show_plan_json     { projectId, target }                     -> PlanSummary
//   tofu_discard_plan       { projectId }                             -> whether a saved plan was deleted
//   tofu_fetch_schema       { projectId, target }                     -> ProviderSchemaSummary[]
//   tofu_get_cached_schema  { projectId }                             -> ProviderSchemaSummary[] | null
//   tofu_get_schema_resource_fields { projectId, resourceType }       -> CatalogField[]
//   tofu_get_dependency_graph { projectId }                           -> DependencyGraph
//   tofu_binary_status      { projectId? }                            -> ToolchainStatus
//   tofu_binary_pin         { projectId, version? }                   -> ToolchainStatus
//   tofu_binary_remove      { version }                               -> null
//   tofu_binary_install     { version? }                              -> the installed version
//                           (events "toolchain-install-tofu", one with done true last)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "records/traits.hpp"
#include "runtime/async_mutex.hpp"
#include "tofu/cli/resolve.hpp"
#include "tofu/readers/cli_text.hpp"
#include "tofu/readers/dependency_graph.hpp"
#include "tofu/readers/plan_summary.hpp"
#include "tofu/readers/provider_schemas.hpp"
#include "tofu/run/run_records.hpp"
#include "tofu/schema_fields.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::tofu_cmd {

struct RunCommandArgs {
    tofu::TofuCommandRequest request;
};
BOOST_DESCRIBE_STRUCT(RunCommandArgs, (), (request))

struct ProjectTargetArgs {
    std::string projectId;
    tofu::TofuExecutionTarget target;
};
BOOST_DESCRIBE_STRUCT(ProjectTargetArgs, (), (projectId, target))

struct WorkspaceArgs {
    std::string projectId;
    tofu::TofuExecutionTarget target;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(WorkspaceArgs, (), (projectId, target, name))

struct FmtArgs {
    std::string projectId;
    tofu::TofuExecutionTarget target;
    bool checkOnly = false;
};
BOOST_DESCRIBE_STRUCT(FmtArgs, (), (projectId, target, checkOnly))

struct PlanProjectArgs {
    std::string projectId;
};
BOOST_DESCRIBE_STRUCT(PlanProjectArgs, (), (projectId))

struct SchemaFieldsArgs {
    std::string projectId;
    std::string resourceType;
};
BOOST_DESCRIBE_STRUCT(SchemaFieldsArgs, (), (projectId, resourceType))

struct BinaryStatusArgs {
    std::optional<std::string> projectId;
};
BOOST_DESCRIBE_STRUCT(BinaryStatusArgs, (), (projectId))

struct BinaryPinArgs {
    std::string projectId;
    std::optional<std::string> version;
};
BOOST_DESCRIBE_STRUCT(BinaryPinArgs, (), (projectId, version))

struct BinaryRemoveArgs {
    std::string version;
};
BOOST_DESCRIBE_STRUCT(BinaryRemoveArgs, (), (version))

struct BinaryInstallArgs {
    std::optional<std::string> version;
};
BOOST_DESCRIBE_STRUCT(BinaryInstallArgs, (), (version))

// The provider schemas last fetched for each project id, for the life of the process
// (`state.slot<SchemaCacheSlot>()`).
struct SchemaCacheSlot {
    runtime::Mutex<std::map<std::string, std::vector<tofu::ProviderSchemaSummary>>> cache;
};

template <class T>
using RunTask = boost::asio::awaitable<Result<T>>;

RunTask<std::string> tofu_run_command(dispatch::FrontendCall& call, state::AppState& state,
                                      RunCommandArgs& args);

RunTask<std::vector<std::string>> tofu_state_list_resources(state::AppState& state, ProjectTargetArgs& args);
RunTask<std::vector<tofu::TofuOutputValue>> tofu_get_output_values(state::AppState& state,
                                                                   ProjectTargetArgs& args);
RunTask<tofu::TofuWorkspaceList> tofu_workspace_list(state::AppState& state, ProjectTargetArgs& args);
RunTask<void> tofu_workspace_new(state::AppState& state, WorkspaceArgs& args);
RunTask<void> tofu_workspace_select(state::AppState& state, WorkspaceArgs& args);
RunTask<void> tofu_workspace_delete(state::AppState& state, WorkspaceArgs& args);
RunTask<tofu::TofuFmtResult> tofu_fmt(state::AppState& state, FmtArgs& args);
RunTask<tofu::PlanSummary> tofu_show_plan_json(state::AppState& state, ProjectTargetArgs& args);
RunTask<bool> tofu_discard_plan(state::AppState& state, PlanProjectArgs& args);

RunTask<std::vector<tofu::ProviderSchemaSummary>> tofu_fetch_schema(state::AppState& state,
                                                                    ProjectTargetArgs& args);
RunTask<std::optional<std::vector<tofu::ProviderSchemaSummary>>> tofu_get_cached_schema(
    state::AppState& state, PlanProjectArgs& args);
RunTask<std::vector<tofu::CatalogField>> tofu_get_schema_resource_fields(state::AppState& state,
                                                                         SchemaFieldsArgs& args);
RunTask<tofu::DependencyGraph> tofu_get_dependency_graph(state::AppState& state, PlanProjectArgs& args);

RunTask<tofu::ToolchainStatus> tofu_binary_status(state::AppState& state, BinaryStatusArgs& args);
RunTask<tofu::ToolchainStatus> tofu_binary_pin(state::AppState& state, BinaryPinArgs& args);
RunTask<void> tofu_binary_remove(state::AppState& state, BinaryRemoveArgs& args);
RunTask<std::string> tofu_binary_install(dispatch::FrontendCall& call, state::AppState& state,
                                         BinaryInstallArgs& args);

}  // namespace quorv::ipc::tofu_cmd

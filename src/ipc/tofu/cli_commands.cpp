// One-shot runs of the tool (state, outputs, workspaces, formatting, the saved plan, provider
// schemas), the schema cache and its form fields, and the dependency graph.
#include <system_error>

#include "ipc/tofu/frame.hpp"
#include "ipc/tofu/run_commands.hpp"
#include "ipc/tofu/tool_place.hpp"
#include "runtime/blocking.hpp"
#include "tofu/catalog/catalog.hpp"
#include "tofu/hcl/names.hpp"
#include "tofu/run/command_args.hpp"

namespace quorv::ipc::tofu_cmd {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// The project's folder, then one run of the tool there on `target`.
asio::awaitable<Result<tofu::CliOutput>> run_once(state::AppState& state, const std::string& project_id,
                                                  const tofu::TofuExecutionTarget& target,
                                                  std::vector<std::string> args, std::string what = "tofu") {
    // The switch is looked at first, so a turned-off OpenTofu answers before the store or the
    // vault is locked.
    QUORV_CO_CHECK(tofu_on(state));
    // find_project answers a copy and has let go of both locks by then. A long run of the tool
    // therefore keeps no other command waiting for the store or the vault.
    QUORV_CO_TRY(tofu::TofuProject project, co_await find_project(state, project_id));
    QUORV_CO_TRY(tofu::CliPlace place, co_await place_for(state, target));
    // The project's environment has to be put into the place before the place is moved into the
    // run.
    place.secrets = project_environment(project);
    co_return co_await tofu::run_tofu_cli(std::move(place), project.path, std::move(args), std::move(what));
}

// The standard output of a run that exited with 0.
asio::awaitable<Result<std::string>> output_of(state::AppState& state, const std::string& project_id,
                                               const tofu::TofuExecutionTarget& target,
                                               std::vector<std::string> args, std::string what = "tofu") {
    Result<tofu::CliOutput> ran =
        co_await run_once(state, project_id, target, std::move(args), std::move(what));
    // A run that ended with another exit code becomes an error here, so the commands below parse
    // only the output of a successful run.
    co_return tofu::succeeded(std::move(ran));
}

}  // namespace

// The switch, the project lookup and the place are all handled in run_once; this command only
// chooses the words and splits the output into one entry per line.
RunTask<std::vector<std::string>> tofu_state_list_resources(state::AppState& state, ProjectTargetArgs& args) {
    std::vector<std::string> words{"state", "list"};
    std::string what = "tofu state list";
    Result<std::string> got =
        co_await output_of(state, args.projectId, args.target, std::move(words), std::move(what));
    // A failed run leaves the command here with its own error, before anything is parsed.
    QUORV_CO_TRY(const std::string out, std::move(got));
    co_return tofu::trimmed_lines(out);
}

RunTask<std::vector<tofu::TofuOutputValue>> tofu_get_output_values(state::AppState& state,
                                                                   ProjectTargetArgs& args) {
    // The JSON form is asked for because parse_output_values reads JSON, not the tool's table for
    // people.
    std::vector<std::string> words{"output", "-json"};
    std::string what = "tofu output";
    Result<std::string> got =
        co_await output_of(state, args.projectId, args.target, std::move(words), std::move(what));
    QUORV_CO_TRY(const std::string out, std::move(got));
    co_return tofu::parse_output_values(out);
}

RunTask<tofu::TofuWorkspaceList> tofu_workspace_list(state::AppState& state, ProjectTargetArgs& args) {
    std::vector<std::string> words{"workspace", "list"};
    std::string what = "tofu";
    Result<std::string> got =
        co_await output_of(state, args.projectId, args.target, std::move(words), std::move(what));
    QUORV_CO_TRY(const std::string out, std::move(got));
    co_return tofu::parse_workspace_list(out);
}

RunTask<void> tofu_workspace_new(state::AppState& state, WorkspaceArgs& args) {
    // The name becomes a word of the command line, so it is checked before the words are built. A
    // refused name is answered before the switch is looked at, since that check sits in run_once.
    QUORV_CO_CHECK(tofu::check_file_word("workspace", args.name));
    std::vector<std::string> words{"workspace", "new", args.name};
    std::string what = "tofu";
    Result<std::string> got =
        co_await output_of(state, args.projectId, args.target, std::move(words), std::move(what));
    // Only success matters here. The macro needs a variable to unpack the result into, and the
    // text itself is dropped.
    QUORV_CO_TRY(const std::string out, std::move(got));
    (void)out;
    co_return ok_status();
}

RunTask<void> tofu_workspace_select(state::AppState& state, WorkspaceArgs& args) {
    // The same check as for a new workspace, so a name refused there is refused here too.
    QUORV_CO_CHECK(tofu::check_file_word("workspace", args.name));
    std::vector<std::string> words{"workspace", "select", args.name};
    std::string what = "tofu";
    Result<std::string> got =
        co_await output_of(state, args.projectId, args.target, std::move(words), std::move(what));
    QUORV_CO_TRY(const std::string out, std::move(got));
    (void)out;
    co_return ok_status();
}

RunTask<void> tofu_workspace_delete(state::AppState& state, WorkspaceArgs& args) {
    QUORV_CO_CHECK(tofu::check_file_word("workspace", args.name));
    // With -force the tool deletes a workspace even when its state still tracks resources. Those
    // resources are not destroyed; the tool merely stops managing them.
    std::vector<std::string> words{"workspace", "delete", "-force", args.name};
    std::string what = "tofu";
    Result<std::string> got =
        co_await output_of(state, args.projectId, args.target, std::move(words), std::move(what));
    QUORV_CO_TRY(const std::string out, std::move(got));
    (void)out;
    co_return ok_status();
}

// Two kinds of failure are kept apart. A turned-off switch or an unknown project fails the
// command, while a missing place or a failed run is answered as a result whose error is filled in.
RunTask<tofu::TofuFmtResult> tofu_fmt(state::AppState& state, FmtArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_TRY(tofu::TofuProject project, co_await find_project(state, args.projectId));
    std::vector<std::string> words{"fmt"};
    // With -check the tool only reports which files it would rewrite and leaves them as they are.
    if (args.checkOnly) words.emplace_back("-check");
    // The list of file names on standard output is what changedFiles is read from below.
    words.emplace_back("-list=true");
    tofu::TofuFmtResult result;
    // run_once is not used here because it would turn a failed place into a failed command. The
    // project's environment is not added to this place either.
    Result<tofu::CliPlace> place = co_await place_for(state, args.target);
    if (!place) {
        result.error = place.message();
        co_return result;
    }
    Result<tofu::CliOutput> ran =
        co_await tofu::run_tofu_cli(std::move(*place), project.path, std::move(words));
    if (!ran) {
        result.error = ran.message();
    } else if (ran->exit_code == 0 || ran->exit_code == 3) {
        // Exit code 3 counts as success beside 0: with -check it says that some files need
        // formatting. A run that exits with 3 and prints "main.tf" gives success with changedFiles
        // holding main.tf, while exit code 2 goes to the branch below.
        result.success = true;
        result.changedFiles = tofu::trimmed_lines(ran->out);
    } else {
        // The tool's error text comes first and its standard output follows directly, with no
        // separator between them.
        result.error = ran->err + ran->out;
    }
    co_return result;
}

RunTask<tofu::PlanSummary> tofu_show_plan_json(state::AppState& state, ProjectTargetArgs& args) {
    // The saved plan is named relative to the project's folder, where the tool runs.
    // tofu_discard_plan builds its path from the same constant, so both mean the same file.
    std::vector<std::string> words{"show", "-json", std::string(tofu::kSavedPlan)};
    std::string what = "tofu";
    Result<std::string> got =
        co_await output_of(state, args.projectId, args.target, std::move(words), std::move(what));
    QUORV_CO_TRY(const std::string out, std::move(got));
    co_return tofu::parse_plan_json(out);
}

// No tool is run here; the plan file is removed directly from the project's folder.
RunTask<bool> tofu_discard_plan(state::AppState& state, PlanProjectArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_TRY(tofu::TofuProject project, co_await find_project(state, args.projectId));
    const fs::path plan = fs::path(project.path) / std::string(tofu::kSavedPlan);
    // The lambda only refers to the path, which lives in this coroutine's frame and stays there
    // until the blocking work is done.
    co_return co_await runtime::run_blocking([&plan]() -> Result<bool> {
        std::error_code ec;
        // No plan to discard is an ordinary answer of false, not an error. The error code overload
        // keeps a failed look from throwing, and such a look also ends as false.
        if (!fs::is_regular_file(plan, ec)) return false;
        fs::remove(plan, ec);
        // Reached only when the file was there and could not be removed, for example for lack of
        // permission.
        if (ec) return make_error(Errc::io, "Could not remove the saved plan: " + ec.message());
        return true;
    });
}

RunTask<std::vector<tofu::ProviderSchemaSummary>> tofu_fetch_schema(state::AppState& state,
                                                                    ProjectTargetArgs& args) {
    std::vector<std::string> words{"providers", "schema", "-json"};
    std::string what = "tofu";
    Result<std::string> got =
        co_await output_of(state, args.projectId, args.target, std::move(words), std::move(what));
    QUORV_CO_TRY(const std::string out, std::move(got));
    // Parsing comes before the cache is touched, so output that cannot be parsed leaves an earlier
    // entry in place.
    QUORV_CO_TRY(std::vector<tofu::ProviderSchemaSummary> schemas, tofu::parse_provider_schemas(out));
    // The lock is taken only after the run, so readers of the cache do not wait for the tool.
    // Entries are kept by project alone: fetching the same project on another target replaces what
    // was there.
    auto cache = co_await state.slot<SchemaCacheSlot>().cache.lock();
    (*cache)[args.projectId] = schemas;
    co_return schemas;
}

// Looks only in memory and never starts the tool. The project id is not checked against the store,
// so an unknown project looks the same as one whose schemas were not fetched yet.
RunTask<std::optional<std::vector<tofu::ProviderSchemaSummary>>> tofu_get_cached_schema(
    state::AppState& state, PlanProjectArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    auto cache = co_await state.slot<SchemaCacheSlot>().cache.lock();
    const auto found = cache->find(args.projectId);
    // Nothing cached is a success holding an empty optional, which the caller can tell from a
    // cached but empty list.
    if (found == cache->end()) co_return std::optional<std::vector<tofu::ProviderSchemaSummary>>{};
    // The schemas are copied out while the guard is still held, since the entry may be replaced
    // once it is released.
    co_return std::optional<std::vector<tofu::ProviderSchemaSummary>>{found->second};
}

// Schemas fetched from the project's own providers win over the built-in catalogue, which serves
// projects without a cached schema and types the cached ones do not contain.
RunTask<std::vector<tofu::CatalogField>> tofu_get_schema_resource_fields(state::AppState& state,
                                                                         SchemaFieldsArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    {
        // The surrounding block releases the cache before the catalogue is searched.
        auto cache = co_await state.slot<SchemaCacheSlot>().cache.lock();
        // The search stops at the first schema whose type matches exactly, in the order the
        // providers were stored. A cached project without that type falls through to the
        // catalogue.
        if (const auto found = cache->find(args.projectId); found != cache->end()) {
            for (const tofu::ProviderSchemaSummary& provider : found->second)
                for (const tofu::ResourceSchema& schema : provider.resourceSchemas)
                    if (schema.resourceType == args.resourceType)
                        co_return tofu::schema_attributes_to_fields(schema.attributes);
        }
    }
    for (tofu::ResourceCatalogEntry& entry : tofu::resource_catalog())
        if (entry.resourceType == args.resourceType) co_return std::move(entry.fields);
    // A type known to neither source gives an empty list of fields, not an error.
    co_return std::vector<tofu::CatalogField>{};
}

RunTask<tofu::DependencyGraph> tofu_get_dependency_graph(state::AppState& state, PlanProjectArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    // The pointer leads into the store, so the graph has to be built while both locks are held,
    // and nothing is awaited in between.
    const tofu::TofuProject* project = locked.projects().find(args.projectId);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(tofu::kProjectNotFound));
    co_return tofu::build_dependency_graph(tofu::graph_resources(project->resources));
}

}  // namespace quorv::ipc::tofu_cmd

// Creating, listing, opening and deleting projects, and replacing their sections.
#include <functional>
#include <string>
#include <utility>

#include "crypto/random.hpp"
#include "ipc/tofu/project_commands.hpp"
#include "runtime/blocking.hpp"
#include "text/utc_time.hpp"
#include "tofu/hcl/names.hpp"
#include "tofu/project/files.hpp"
#include "tofu/project/scaffold.hpp"

namespace quorv::ipc::tofu_cmd {

namespace {

using tofu::TofuProject;

using Change = std::function<void(TofuProject&)>;

// Loads the store, changes a copy of the project `id` and saves it; answers the saved project.
Task<TofuProject> change_project(state::AppState& state, const std::string& id, const Change& change) {
    // Both locks are held from the lookup to the save, so no other command can change the project
    // in between and have its change overwritten.
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    const TofuProject* stored = locked.projects().find(id);
    if (stored == nullptr) co_return make_error(Errc::not_found, std::string(tofu::kProjectNotFound));
    // The change is made on a copy, so the stored project is not touched before save_tofu_project
    // is called.
    TofuProject changed = *stored;
    // The change is called exactly once. The callers rely on that, because their lambdas move the
    // new values out of the arguments.
    change(changed);
    QUORV_CO_CHECK(co_await tofu::save_tofu_project(locked.projects(), locked.manager(), changed));
    co_return changed;
}

}  // namespace

Task<TofuProject> tofu_create_project(state::AppState& state, CreateProjectArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    // The name is checked before anything reaches the disk.
    QUORV_CO_CHECK(tofu::check_project_name(args.name));
    // The blocking call refers to these copies, which leaves the arguments free to be moved into
    // the project further down.
    const std::string path = args.path;
    const std::string name = args.name;
    // The scaffold is written before any lock is taken, so slow disk work holds up no other
    // command. If it fails, the command ends here and no project is recorded.
    Status scaffold =
        co_await runtime::run_blocking([&path, &name] { return tofu::write_tofu_scaffold(path, name); });
    QUORV_CO_CHECK(scaffold);
    TofuProject project;
    // The id is made here and not taken from the page; later commands find the project by it.
    project.id = crypto::random_uuid_v4();
    project.name = std::move(args.name);
    project.path = std::move(args.path);
    project.description = std::move(args.description);
    project.createdAt = text::utc_now_text();
    // Copied from createdAt and not read from the clock again, so a new project has two equal
    // times.
    project.lastOpenedAt = project.createdAt;
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    QUORV_CO_CHECK(co_await tofu::save_tofu_project(locked.projects(), locked.manager(), project));
    co_return project;
}

// Loading the store needs an open vault, so a locked one gives an error here and not an empty
// list.
Task<std::vector<TofuProject>> tofu_list_projects(state::AppState& state) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    co_return locked.projects().list();
}

Task<TofuProject> tofu_open_project(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    // There is no lookup here: an unknown id is left to touch_tofu_project, which gets the loaded
    // store and the vault's manager while both are locked.
    co_return co_await tofu::touch_tofu_project(locked.projects(), locked.manager(), args.projectId);
}

Task<void> tofu_delete_project(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    // As with opening, the id goes on as it came and the answer for an unknown one is
    // delete_tofu_project's.
    co_return co_await tofu::delete_tofu_project(locked.projects(), locked.manager(), args.projectId);
}

Task<TofuProject> tofu_update_providers(state::AppState& state, UpdateProvidersArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    // The section is checked before the locks are taken, so a refused one costs no load of the
    // store. Most section commands below follow this pattern: switch, check, then change_project.
    QUORV_CO_CHECK(tofu::check_providers(args.providers));
    // The providers are moved out of the arguments, so args.providers must not be read after the
    // change has run. The project id is not moved, because change_project still refers to it.
    const Change change = [&args](TofuProject& p) { p.providers = std::move(args.providers); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_variables(state::AppState& state, UpdateVariablesArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_CHECK(tofu::check_variables(args.variables));
    // The given list takes the place of the stored one as a whole; a variable missing from it is
    // gone after the save.
    const Change change = [&args](TofuProject& p) { p.variables = std::move(args.variables); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_environments(state::AppState& state, UpdateEnvironmentsArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    // The list and the active environment are checked together and replaced together, so one never
    // arrives without the other.
    QUORV_CO_CHECK(tofu::check_environments(args.environments, args.activeEnvironment));
    const Change change = [&args](TofuProject& p) {
        p.environments = std::move(args.environments);
        // Without an active environment in the arguments, the stored choice is cleared.
        p.activeEnvironment = std::move(args.activeEnvironment);
    };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_resources(state::AppState& state, UpdateResourcesArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_CHECK(tofu::check_resources(args.resources));
    const Change change = [&args](TofuProject& p) { p.resources = std::move(args.resources); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_outputs(state::AppState& state, UpdateOutputsArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_CHECK(tofu::check_outputs(args.outputs));
    const Change change = [&args](TofuProject& p) { p.outputs = std::move(args.outputs); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_backend(state::AppState& state, UpdateBackendArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_CHECK(tofu::check_backend(args.backend));
    // An absent backend clears the stored one, so leaving it out is how it is removed.
    const Change change = [&args](TofuProject& p) { p.backend = std::move(args.backend); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_encryption(state::AppState& state, UpdateEncryptionArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    // Replaced as a whole, and cleared when the arguments hold no encryption.
    const Change change = [&args](TofuProject& p) { p.encryption = std::move(args.encryption); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_data_sources(state::AppState& state, UpdateDataSourcesArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_CHECK(tofu::check_data_sources(args.dataSources));
    const Change change = [&args](TofuProject& p) { p.dataSources = std::move(args.dataSources); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_locals(state::AppState& state, UpdateLocalsArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_CHECK(tofu::check_locals(args.locals));
    const Change change = [&args](TofuProject& p) { p.locals = std::move(args.locals); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_update_modules(state::AppState& state, UpdateModulesArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_CHECK(tofu::check_modules(args.modules));
    const Change change = [&args](TofuProject& p) { p.modules = std::move(args.modules); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<TofuProject> tofu_apply_template(state::AppState& state, ApplyTemplateArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    // The templates are kept in a local because `chosen` points into this list, and it must live
    // until change_project has answered.
    std::vector<tofu::TofuTemplate> templates = tofu::project_templates();
    const tofu::TofuTemplate* chosen = nullptr;
    for (const tofu::TofuTemplate& t : templates)
        if (chosen == nullptr && t.id == args.templateId) chosen = &t;
    // An unknown template is answered before the project is looked up, so with both ids wrong the
    // template is the one reported.
    if (chosen == nullptr) {
        std::string missing = "Template '" + args.templateId + "' not found";
        co_return make_error(Errc::not_found, std::move(missing));
    }
    // The project goes into apply_template by move and its answer takes the project's place, so
    // what survives of the old sections is decided there. The pointer is captured by value.
    const Change change = [chosen](TofuProject& p) { p = tofu::apply_template(std::move(p), *chosen); };
    co_return co_await change_project(state, args.projectId, change);
}

Task<std::vector<tofu::TofuTemplateSummary>> tofu_get_templates(state::AppState& state) {
    QUORV_CO_CHECK(tofu_on(state));
    std::vector<tofu::TofuTemplateSummary> out;
    // Only the four descriptive members are passed on, not the rest of a template. The values are
    // given by position, so their order has to match the members of TofuTemplateSummary.
    for (tofu::TofuTemplate& t : tofu::project_templates())
        out.push_back({std::move(t.id), std::move(t.name), std::move(t.description), std::move(t.category)});
    co_return out;
}

// This catalogue, like the three after it, needs the switch alone. No lock is taken, so it can be
// read while the vault is locked.
Task<std::vector<tofu::ProviderCatalogEntry>> tofu_get_provider_catalog(state::AppState& state) {
    QUORV_CO_CHECK(tofu_on(state));
    co_return tofu::provider_catalog();
}

Task<std::vector<tofu::ResourceCatalogEntry>> tofu_get_resource_catalog(state::AppState& state) {
    QUORV_CO_CHECK(tofu_on(state));
    co_return tofu::resource_catalog();
}

Task<std::vector<tofu::DataSourceCatalogEntry>> tofu_get_data_source_catalog(state::AppState& state) {
    QUORV_CO_CHECK(tofu_on(state));
    co_return tofu::data_source_catalog();
}

Task<std::vector<tofu::BackendCatalogEntry>> tofu_get_backend_catalog(state::AppState& state) {
    QUORV_CO_CHECK(tofu_on(state));
    co_return tofu::backend_catalog();
}

}  // namespace quorv::ipc::tofu_cmd

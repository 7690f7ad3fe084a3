// The project directory's configuration files and the generated configuration.
#include <string>
#include <utility>

#include "ipc/tofu/project_commands.hpp"
#include "runtime/blocking.hpp"
#include "tofu/project/files.hpp"

namespace quorv::ipc::tofu_cmd {

namespace {

// The directory of the project `id` as the store holds it now (the store is not loaded here).
Result<std::string> project_path(const tofu::TofuProjectStore& store, const std::string& id) {
    // Finding and copying the path happen under the caller's guard; the answer no longer depends
    // on the store. A store that was emptied or not yet loaded knows no project, so the answer is
    // then "Project not found" until a command that loads it has run.
    const tofu::TofuProject* project = store.find(id);
    if (project == nullptr) return make_error(Errc::not_found, std::string(tofu::kProjectNotFound));
    return project->path;
}

}  // namespace

Task<std::vector<std::string>> tofu_list_files(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    // The guard is a local of the coroutine, so the store stays locked until the command ends, the
    // disk work included.
    auto store = co_await followed_store(state);
    QUORV_CO_TRY(const std::string path, project_path(*store, args.projectId));
    co_return co_await runtime::run_blocking([&path] { return tofu::list_config_files(path); });
}

Task<std::string> tofu_read_file(state::AppState& state, ReadFileArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    auto store = co_await followed_store(state);
    QUORV_CO_TRY(const std::string path, project_path(*store, args.projectId));
    // The file name is not copied: the blocking call refers to the arguments, which have to
    // outlive the await.
    const std::string& filename = args.filename;
    co_return co_await runtime::run_blocking(
        [&path, &filename] { return tofu::read_project_file(path, filename); });
}

Task<void> tofu_write_file(state::AppState& state, WriteFileArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    auto store = co_await followed_store(state);
    QUORV_CO_TRY(const std::string path, project_path(*store, args.projectId));
    // The content may be large, and referring to the arguments spares a copy of it.
    const WriteFileArgs& file = args;
    co_return co_await runtime::run_blocking(
        [&path, &file] { return tofu::write_project_file(path, file.filename, file.content); });
}

// Nothing is written to disk here. The files are only answered, and tofu_write_generated_files
// takes a list of the same type. Unlike the commands above, this one loads the store, because it
// needs the whole project and not just its path.
Task<GenerateHclResult> tofu_generate_hcl(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    // The project is read in place, so it must not be used after the locks in `locked` are gone.
    const tofu::TofuProject* project = locked.projects().find(args.projectId);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(tofu::kProjectNotFound));
    const std::vector<tofu::ProviderCatalogEntry> providers = tofu::provider_catalog();
    const std::vector<tofu::ResourceCatalogEntry> resources = tofu::resource_catalog();
    QUORV_CO_TRY(std::vector<tofu::GeneratedFile> files, tofu::generate_hcl(*project, providers, resources));
    co_return GenerateHclResult{std::move(files)};
}

Task<void> tofu_write_generated_files(state::AppState& state, WriteGeneratedFilesArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    auto store = co_await followed_store(state);
    QUORV_CO_TRY(const std::string path, project_path(*store, args.projectId));
    const std::vector<tofu::GeneratedFile>& files = args.files;
    co_return co_await runtime::run_blocking([&path, &files]() -> Status {
        // Every name first: a refused one leaves the folder as it was.
        for (const tofu::GeneratedFile& file : files)
            QUORV_CHECK(tofu::check_project_file_name(path, file.filename));
        // Files are written in the order given, and the first failure ends the loop. If the second
        // of three fails, the first stays written and the third is not tried.
        for (const tofu::GeneratedFile& file : files)
            QUORV_CHECK(tofu::write_project_file(path, file.filename, file.content));
        return ok_status();
    });
}

}  // namespace quorv::ipc::tofu_cmd

// The project folder's files, the generated inventory, roles, collections and vault files. Each
// command holds the store's lock from the look-up to its answer; the file work runs on the
// blocking pool.
#include <string>
#include <utility>

#include "ansible/files.hpp"
#include "ansible/galaxy.hpp"
#include "ansible/inventory.hpp"
#include "ipc/ansible/commands.hpp"
#include "runtime/blocking.hpp"

namespace quorv::ipc::ansible_cmd {

namespace {

// Takes over the general kind and the message of the first error, so a caller that branches on the
// kind still sees the same one. The two texts are joined with nothing between them, so the context
// has to end in its own separator: "Failed to read file: " and "no such file" give "Failed to read
// file: no such file".
Error with_context(std::string_view context, const Error& error) {
    return make_error(error.kind.general, std::string(context) + error.message);
}

}  // namespace

// The switch is checked before the look-up, so a call for a switched-off tool is refused without
// waiting for the store's lock. An error from the listing goes back as it is, with no context
// added.
Task<std::vector<std::string>> ansible_list_files(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.projectId));
    // The job on the pool borrows this string by reference, so it has to be a local of the
    // coroutine, which stays suspended until the job's result is back.
    const std::string dir = found.project.path;
    co_return co_await runtime::run_blocking([&dir] { return ansible::list_editable_files(dir); });
}

Task<std::string> ansible_read_file(state::AppState& state, ReadFileArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.projectId));
    const std::string dir = found.project.path;
    // Kept in a variable instead of being returned at once, so that a failure can be given its
    // context first.
    Result<std::string> text = co_await runtime::run_blocking(
        [&dir, &args] { return ansible::read_project_text(dir, args.filename); });
    if (!text) co_return with_context("Failed to read file: ", text.error());
    co_return std::move(*text);
}

// The new content is borrowed from the arguments, not copied for the job, so nothing may move from
// args before the wait is over.
Task<void> ansible_write_file(state::AppState& state, WriteFileArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.projectId));
    const std::string dir = found.project.path;
    Status written = co_await runtime::run_blocking(
        [&dir, &args] { return ansible::write_project_text(dir, args.filename, args.content); });
    if (!written) co_return with_context("Failed to write file: ", written.error());
    co_return ok_status();
}

// Works on the copy of the record alone and touches no file, which is why nothing is sent to the
// blocking pool. The text is only answered; putting it on disk takes a separate call with the
// content, such as ansible_write_inventory.
Task<std::string> ansible_generate_inventory(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.projectId));
    // A record stored by other means is held to the rules the inventory command keeps.
    if (auto fault =
            ansible::inventory_line_break_fault(found.project.inventoryHosts, found.project.inventoryGroups))
        co_return make_error(Errc::invalid_argument, std::move(*fault));
    co_return ansible::generate_inventory(found.project.inventoryHosts, found.project.inventoryGroups);
}

Task<void> ansible_write_inventory(state::AppState& state, WriteInventoryArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.projectId));
    const std::string dir = found.project.path;
    // The default stands in only when no filename was sent. An empty string that was sent counts
    // as a value and is passed on unchanged.
    const std::string filename = args.filename.value_or("inventory.ini");
    Status written = co_await runtime::run_blocking(
        [&dir, &filename, &args] { return ansible::write_project_text(dir, filename, args.content); });
    if (!written) co_return with_context("Failed to write inventory: ", written.error());
    co_return ok_status();
}

Task<std::vector<ansible::GalaxyItem>> ansible_list_roles(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.projectId));
    const std::string dir = found.project.path;
    co_return co_await runtime::run_blocking([&dir] { return ansible::list_roles(dir); });
}

Task<std::vector<ansible::GalaxyItem>> ansible_list_collections(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.projectId));
    const std::string dir = found.project.path;
    co_return co_await runtime::run_blocking([&dir] { return ansible::list_collections(dir); });
}

// The reader is given the folder and the file's name, not the vault password that the project's
// record can hold.
Task<std::string> ansible_vault_view(state::AppState& state, VaultViewArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.projectId));
    const std::string dir = found.project.path;
    co_return co_await runtime::run_blocking(
        [&dir, &args] { return ansible::read_vault_file(dir, args.vaultFile); });
}

}  // namespace quorv::ipc::ansible_cmd

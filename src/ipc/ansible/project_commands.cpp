// Creating, listing, opening and deleting projects, and replacing their inventory.
#include <string>
#include <utility>

#include "ansible/files.hpp"
#include "ansible/inventory.hpp"
#include "ansible/scaffold.hpp"
#include "crypto/random.hpp"
#include "ipc/ansible/commands.hpp"
#include "runtime/blocking.hpp"
#include "text/utc_time.hpp"

namespace quorv::ipc::ansible_cmd {

using ansible::AnsibleProject;
using ansible::AnsibleProjectAnswer;

// The folder is written before any lock is taken, so slow disk work keeps no other project command
// waiting. The record is added only after the scaffold succeeded, so a failed scaffold leaves no
// project in the list.
Task<AnsibleProjectAnswer> ansible_create_project(state::AppState& state, CreateProjectArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_CHECK(ansible::check_project_name(args.name));
    AnsibleProject project;
    project.id = crypto::random_uuid_v4();
    project.createdAt = text::utc_now_text();
    // Copied from createdAt instead of reading the clock again, so the two times of a new project
    // are equal.
    project.lastOpenedAt = project.createdAt;
    const std::string path = args.path;
    const std::string name = args.name;
    Status scaffold = co_await runtime::run_blocking(
        [&path, &name] { return ansible::write_ansible_scaffold(path, name); });
    QUORV_CO_CHECK(scaffold);
    // The arguments may be moved from only now: the checks and the scaffold's copies above still
    // needed them.
    project.name = std::move(args.name);
    project.path = std::move(args.path);
    project.description = std::move(args.description);
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    QUORV_CO_CHECK(co_await ansible::add_ansible_project(locked.projects(), locked.manager(), project));
    co_return ansible::project_answer(project);
}

Task<std::vector<AnsibleProjectAnswer>> ansible_list_projects(state::AppState& state) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    std::vector<AnsibleProjectAnswer> answers;
    for (const AnsibleProject& project : locked.projects().list())
        answers.push_back(ansible::project_answer(project));
    co_return answers;
}

Task<AnsibleProjectAnswer> ansible_open_project(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    // The answer is built from the record this call gives back, so no separate look-up comes
    // before it.
    QUORV_CO_TRY(AnsibleProject opened, co_await ansible::touch_ansible_project(
                                            locked.projects(), locked.manager(), args.projectId));
    co_return ansible::project_answer(opened);
}

// Replaces hosts and groups as a whole; nothing is merged with what was stored. The id is checked
// first, so a call with both an unknown id and a faulty line break is answered with not_found.
Task<AnsibleProjectAnswer> ansible_update_inventory(state::AppState& state, UpdateInventoryArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    const AnsibleProject* stored = locked.projects().find(args.projectId);
    if (stored == nullptr) co_return make_error(Errc::not_found, std::string(ansible::kProjectNotFound));
    if (auto fault = ansible::inventory_line_break_fault(args.hosts, args.groups))
        co_return make_error(Errc::invalid_argument, std::move(*fault));
    // The change is made on a copy, so the record in the store is not edited in place before the
    // save. The pointer is into the store, and the locks held by locked cover its use here.
    AnsibleProject changed = *stored;
    changed.inventoryHosts = std::move(args.hosts);
    changed.inventoryGroups = std::move(args.groups);
    QUORV_CO_CHECK(co_await ansible::save_ansible_project(locked.projects(), locked.manager(), changed));
    co_return ansible::project_answer(changed);
}

// Does no look-up of its own: what an unknown id answers is decided by the removal.
Task<void> ansible_delete_project(state::AppState& state, ProjectIdArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    co_return co_await ansible::remove_ansible_project(locked.projects(), locked.manager(), args.projectId);
}

}  // namespace quorv::ipc::ansible_cmd

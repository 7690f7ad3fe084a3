// The Ansible commands: projects with their inventory, the project folder's files, the generated
// inventory, roles, collections and vault files, and the execution engines. Every command first
// reads its arguments, then checks the Ansible switch ("Ansible is turned off. Turn it on in
// Settings → DevOps."). The five project commands lock the project store and then the vault and
// load the store ("Vault is locked" while it is locked); the others look the project up in the
// store as it is, holding its lock alone for their whole work ("Project not found" before a
// project command has loaded it, and again once the vault has been locked).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansible/records.hpp"
#include "ansible/store.hpp"
#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "identity/vault_state.hpp"
#include "records/traits.hpp"
#include "runtime/async_mutex.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::ansible_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

struct CreateProjectArgs {
    std::string name;
    std::string path;
    std::string description;
};
BOOST_DESCRIBE_STRUCT(CreateProjectArgs, (), (name, path, description))

struct ProjectIdArgs {
    std::string projectId;
};
BOOST_DESCRIBE_STRUCT(ProjectIdArgs, (), (projectId))

struct UpdateInventoryArgs {
    std::string projectId;
    std::vector<ansible::AnsibleInventoryHost> hosts;
    std::vector<ansible::AnsibleInventoryGroup> groups;
};
BOOST_DESCRIBE_STRUCT(UpdateInventoryArgs, (), (projectId, hosts, groups))

struct ReadFileArgs {
    std::string projectId;
    std::string filename;
};
BOOST_DESCRIBE_STRUCT(ReadFileArgs, (), (projectId, filename))

struct WriteFileArgs {
    std::string projectId;
    std::string filename;
    std::string content;
};
BOOST_DESCRIBE_STRUCT(WriteFileArgs, (), (projectId, filename, content))

struct WriteInventoryArgs {
    std::string projectId;
    std::string content;
    std::optional<std::string> filename;
};
BOOST_DESCRIBE_STRUCT(WriteInventoryArgs, (), (projectId, content, filename))

struct VaultViewArgs {
    std::string projectId;
    std::string vaultFile;
};
BOOST_DESCRIBE_STRUCT(VaultViewArgs, (), (projectId, vaultFile))

struct RunCommandArgs {
    ansible::AnsibleCommandRequest request;
    // A vault password typed for this run alone (the Vault tab of a project without a stored
    // one): handed to Ansible as a stored one is, never kept. Empty or absent: the stored one.
    std::optional<std::string> vaultPassword;
};
BOOST_DESCRIBE_STRUCT(RunCommandArgs, (), (request, vaultPassword))

struct RemoteEngineArgs {
    std::string connectionId;
};
BOOST_DESCRIBE_STRUCT(RemoteEngineArgs, (), (connectionId))

// ---- the frame --------------------------------------------------------------------------------------

Status ansible_on(state::AppState& state);
runtime::Mutex<ansible::AnsibleProjectStore>& project_store(state::AppState& state);

// The store and the vault, both locked, the store loaded. The vault's guard goes first.
struct ProjectsLocked {
    runtime::Mutex<ansible::AnsibleProjectStore>::Guard store;
    runtime::Mutex<identity::VaultState>::Guard vault;

    ansible::AnsibleProjectStore& projects() const { return *store; }
    vault::VaultManager& manager() const { return vault->manager; }
};

// Locks the store, then the vault, and loads the store (its failure, "Vault is locked" among them,
// releases both).
Task<ProjectsLocked> lock_projects(state::AppState& state);

// The store locked alone, emptied first when the vault has been locked since it was loaded (the
// vault's lock is taken for that look only), and a copy of the project `id` in it ("Project not
// found"). The caller keeps the guard for its whole work.
struct ProjectFound {
    runtime::Mutex<ansible::AnsibleProjectStore>::Guard store;
    ansible::AnsibleProject project;
};
Task<ProjectFound> find_cached_project(state::AppState& state, std::string_view id);

// ---- projects ---------------------------------------------------------------------------------------

// The project answers carry no vault password, only whether one is set.
Task<ansible::AnsibleProjectAnswer> ansible_create_project(state::AppState& state, CreateProjectArgs& args);
Task<std::vector<ansible::AnsibleProjectAnswer>> ansible_list_projects(state::AppState& state);
Task<ansible::AnsibleProjectAnswer> ansible_open_project(state::AppState& state, ProjectIdArgs& args);
// Names and values holding a carriage return or a line feed are refused ("Inventory ... may not
// contain line breaks: ..."): they would forge lines of the inventory text.
Task<ansible::AnsibleProjectAnswer> ansible_update_inventory(state::AppState& state,
                                                             UpdateInventoryArgs& args);
Task<void> ansible_delete_project(state::AppState& state, ProjectIdArgs& args);

// ---- files and inventory ------------------------------------------------------------------------------

Task<std::vector<std::string>> ansible_list_files(state::AppState& state, ProjectIdArgs& args);
Task<std::string> ansible_read_file(state::AppState& state, ReadFileArgs& args);
Task<void> ansible_write_file(state::AppState& state, WriteFileArgs& args);
Task<std::string> ansible_generate_inventory(state::AppState& state, ProjectIdArgs& args);
Task<void> ansible_write_inventory(state::AppState& state, WriteInventoryArgs& args);

// ---- roles, collections, vault files -----------------------------------------------------------------

Task<std::vector<ansible::GalaxyItem>> ansible_list_roles(state::AppState& state, ProjectIdArgs& args);
Task<std::vector<ansible::GalaxyItem>> ansible_list_collections(state::AppState& state, ProjectIdArgs& args);
Task<std::string> ansible_vault_view(state::AppState& state, VaultViewArgs& args);

// ---- engines ------------------------------------------------------------------------------------------

Task<std::vector<ansible::AnsibleEngineStatus>> ansible_engines(state::AppState& state);
Task<ansible::AnsibleEngineStatus> ansible_remote_engine(state::AppState& state, RemoteEngineArgs& args);

// ---- runs ---------------------------------------------------------------------------------------------

// Starts one run and answers its id at once; the run reports on "ansible-output-<run id>" and ends
// with one line marked done. The project is looked up as the file commands do, the store's lock
// held for the copy of its folder, id and vault password only.
Task<std::string> ansible_run_command(dispatch::FrontendCall& call, state::AppState& state,
                                      RunCommandArgs& args);

}  // namespace quorv::ipc::ansible_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::ansible_cmd::CreateProjectArgs> {
    static constexpr std::string_view name = "AnsibleCreateProjectArgs";
};
template <>
struct record_traits<ipc::ansible_cmd::ProjectIdArgs> {
    static constexpr std::string_view name = "AnsibleProjectIdArgs";
};
template <>
struct record_traits<ipc::ansible_cmd::UpdateInventoryArgs> {
    static constexpr std::string_view name = "AnsibleUpdateInventoryArgs";
};
template <>
struct record_traits<ipc::ansible_cmd::ReadFileArgs> {
    static constexpr std::string_view name = "AnsibleReadFileArgs";
};
template <>
struct record_traits<ipc::ansible_cmd::WriteFileArgs> {
    static constexpr std::string_view name = "AnsibleWriteFileArgs";
};
template <>
struct record_traits<ipc::ansible_cmd::WriteInventoryArgs> {
    static constexpr std::string_view name = "AnsibleWriteInventoryArgs";
    static constexpr std::string_view defaults[] = {"filename"};
};
template <>
struct record_traits<ipc::ansible_cmd::VaultViewArgs> {
    static constexpr std::string_view name = "AnsibleVaultViewArgs";
};
template <>
struct record_traits<ipc::ansible_cmd::RunCommandArgs> {
    static constexpr std::string_view name = "AnsibleRunCommandArgs";
};
template <>
struct record_traits<ipc::ansible_cmd::RemoteEngineArgs> {
    static constexpr std::string_view name = "AnsibleRemoteEngineArgs";
};
}  // namespace quorv::records

// The Ansible records: the project with its inventory (one JSON form, stored in the vault; the page
// gets it without the vault password, as `AnsibleProjectAnswer`, camelCase keys in declared order, every key
// written, null for an absent value), the engine status, a role or collection of a listing, and the run
// request with its command and target. Reading is the strict record reader's: unknown keys skipped, "missing
// field `x`", "duplicate field `x`", a port only as a whole number 0 to 65535, lists and maps empty when
// their key is missing but refused when null, the array form in declared order.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/traits.hpp"

namespace quorv::ansible {

using TextMap = std::map<std::string, std::string>;

struct AnsibleInventoryHost {
    std::string name;
    std::optional<std::string> ansibleHost;
    std::optional<std::uint16_t> ansiblePort;
    std::optional<std::string> ansibleUser;
    std::vector<std::string> groups;
    TextMap variables;
    bool operator==(const AnsibleInventoryHost&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnsibleInventoryHost, (),
                      (name, ansibleHost, ansiblePort, ansibleUser, groups, variables))

struct AnsibleInventoryGroup {
    std::string name;
    TextMap variables;
    std::vector<std::string> children;
    bool operator==(const AnsibleInventoryGroup&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnsibleInventoryGroup, (), (name, variables, children))

struct AnsibleProject {
    std::string id;
    std::string name;
    std::string path;
    std::string description;
    std::string createdAt;
    std::string lastOpenedAt;
    std::vector<AnsibleInventoryHost> inventoryHosts;
    std::vector<AnsibleInventoryGroup> inventoryGroups;
    // Handed to the runs' password file; never set by a command, never logged.
    std::optional<std::string> vaultPassword;
    bool operator==(const AnsibleProject&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnsibleProject, (),
                      (id, name, path, description, createdAt, lastOpenedAt, inventoryHosts, inventoryGroups,
                       vaultPassword))

// A project as the page gets it: every field of the stored record but the vault password, of which
// it only learns whether one is set.
struct AnsibleProjectAnswer {
    std::string id;
    std::string name;
    std::string path;
    std::string description;
    std::string createdAt;
    std::string lastOpenedAt;
    std::vector<AnsibleInventoryHost> inventoryHosts;
    std::vector<AnsibleInventoryGroup> inventoryGroups;
    bool hasVaultPassword = false;
    bool operator==(const AnsibleProjectAnswer&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnsibleProjectAnswer, (),
                      (id, name, path, description, createdAt, lastOpenedAt, inventoryHosts, inventoryGroups,
                       hasVaultPassword))

inline AnsibleProjectAnswer project_answer(const AnsibleProject& project) {
    return {project.id,
            project.name,
            project.path,
            project.description,
            project.createdAt,
            project.lastOpenedAt,
            project.inventoryHosts,
            project.inventoryGroups,
            project.vaultPassword.has_value()};
}

// One role (its folder name) or collection ("namespace.name") of a listing; the version is not
// read from the folders, so it is null there.
struct GalaxyItem {
    std::string name;
    std::optional<std::string> version;
    bool operator==(const GalaxyItem&) const = default;
};
BOOST_DESCRIBE_STRUCT(GalaxyItem, (), (name, version))

enum class AnsibleEngineKind { native, wsl, container, remote };
BOOST_DESCRIBE_ENUM(AnsibleEngineKind, native, wsl, container, remote)

// Whether Ansible can run through one engine now, and why not.
struct AnsibleEngineStatus {
    AnsibleEngineKind kind = AnsibleEngineKind::native;
    bool available = false;
    std::optional<std::string> version;
    std::optional<std::string> reason;
    bool unofficial = false;
    std::optional<std::string> detail;
    bool operator==(const AnsibleEngineStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnsibleEngineStatus, (), (kind, available, version, reason, unofficial, detail))

enum class AnsibleCommand {
    playbook,
    adHoc,
    galaxyRoleInstall,
    galaxyRoleList,
    galaxyRoleRemove,
    galaxyCollectionInstall,
    galaxyCollectionList,
    vaultEncrypt,
    vaultDecrypt,
    vaultView,
    inventory,
    syntaxCheck
};
BOOST_DESCRIBE_ENUM(AnsibleCommand, playbook, adHoc, galaxyRoleInstall, galaxyRoleList, galaxyRoleRemove,
                    galaxyCollectionInstall, galaxyCollectionList, vaultEncrypt, vaultDecrypt, vaultView,
                    inventory, syntaxCheck)

// Where a run executes, tagged by "type" in lower case: this machine, WSL, a container of the local
// runtime, or the host of a live SSH connection.
struct AnsibleExecutionTarget {
    struct Local {
        bool operator==(const Local&) const = default;
    };
    struct Wsl {
        bool operator==(const Wsl&) const = default;
    };
    struct Container {
        bool operator==(const Container&) const = default;
    };
    struct Ssh {
        std::string connection_id;
        bool operator==(const Ssh&) const = default;
    };
    using base_variant = std::variant<Local, Wsl, Container, Ssh>;
    base_variant value;

    base_variant& as_variant() noexcept { return value; }
    const base_variant& as_variant() const noexcept { return value; }
    bool operator==(const AnsibleExecutionTarget&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnsibleExecutionTarget::Local, (), ())
BOOST_DESCRIBE_STRUCT(AnsibleExecutionTarget::Wsl, (), ())
BOOST_DESCRIBE_STRUCT(AnsibleExecutionTarget::Container, (), ())
BOOST_DESCRIBE_STRUCT(AnsibleExecutionTarget::Ssh, (), (connection_id))

// One run as the page asks for it.
struct AnsibleCommandRequest {
    std::string projectId;
    AnsibleCommand command = AnsibleCommand::playbook;
    AnsibleExecutionTarget target;
    std::optional<std::string> playbook;
    std::optional<std::string> inventoryFile;
    std::optional<std::string> moduleName;
    std::optional<std::string> moduleArgs;
    std::optional<std::string> hostPattern;
    std::optional<std::string> roleName;
    std::optional<std::string> collectionName;
    std::optional<std::string> vaultFile;
    std::vector<std::string> extraArgs;
    bool operator==(const AnsibleCommandRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnsibleCommandRequest, (),
                      (projectId, command, target, playbook, inventoryFile, moduleName, moduleArgs,
                       hostPattern, roleName, collectionName, vaultFile, extraArgs))

}  // namespace quorv::ansible

namespace quorv::records {
template <>
struct record_traits<ansible::AnsibleInventoryHost> {
    static constexpr std::string_view name = "AnsibleInventoryHost";
    static constexpr std::string_view defaults[] = {"ansibleHost", "ansiblePort", "ansibleUser", "groups",
                                                    "variables"};
};
template <>
struct record_traits<ansible::AnsibleInventoryGroup> {
    static constexpr std::string_view name = "AnsibleInventoryGroup";
    static constexpr std::string_view defaults[] = {"variables", "children"};
};
template <>
struct record_traits<ansible::AnsibleProject> {
    static constexpr std::string_view name = "AnsibleProject";
    static constexpr std::string_view defaults[] = {"inventoryHosts", "inventoryGroups", "vaultPassword"};
};
template <>
struct record_traits<ansible::AnsibleProjectAnswer> {
    static constexpr std::string_view name = "AnsibleProjectAnswer";
};
template <>
struct record_traits<ansible::GalaxyItem> {
    static constexpr std::string_view name = "GalaxyItem";
    static constexpr std::string_view defaults[] = {"version"};
};
template <>
struct record_traits<ansible::AnsibleEngineStatus> {
    static constexpr std::string_view name = "AnsibleEngineStatus";
};
template <>
struct record_traits<ansible::AnsibleExecutionTarget> {
    static constexpr std::string_view name = "AnsibleExecutionTarget";
    static constexpr std::string_view tag = "type";
    static constexpr std::string_view names[] = {"local", "wsl", "container", "ssh"};
    static constexpr std::string_view variant_names[] = {"Local", "Wsl", "Container", "Ssh"};
};
template <>
struct record_traits<ansible::AnsibleCommandRequest> {
    static constexpr std::string_view name = "AnsibleCommandRequest";
    static constexpr std::string_view defaults[] = {"playbook",       "inventoryFile", "moduleName",
                                                    "moduleArgs",     "hostPattern",   "roleName",
                                                    "collectionName", "vaultFile",     "extraArgs"};
};
}  // namespace quorv::records

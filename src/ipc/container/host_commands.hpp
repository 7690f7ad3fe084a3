// The saved container hosts: listing, saving and deleting them. They live in the DevOps store;
// deleting one also forgets the engine opened from it and its saved log rules.
#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "container/host_record.hpp"
#include "ipc/container/frame.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::container_cmd {

inline constexpr std::string_view kHostNameMissing = "Give the host a name";
inline constexpr std::string_view kLiveHostRefused =
    "A terminal tab's connection ends with the tab; save the session instead";

inline constexpr std::string_view kSocketOnlyLocalPodman =
    "A socket path is used only for Podman on this computer; leave it empty for other hosts";

struct HostSaveArgs {
    container::ContainerHost host;
};
BOOST_DESCRIBE_STRUCT(HostSaveArgs, (), (host))

struct HostIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(HostIdArgs, (), (id))

// Every saved host, most recently opened first, then by name ignoring case.
Task<std::vector<container::ContainerHost>> ctr_hosts(state::AppState& state);

// Stores the host with its name trimmed (a new id when it has none) and answers it as stored. The
// name is checked before the route; a terminal tab's route is refused. A socket path is kept only
// for Podman on this computer and must be an absolute path.
Task<container::ContainerHost> ctr_host_save(state::AppState& state, HostSaveArgs& args);

// Forgets the engine opened from the host (even when the deletion fails), then deletes the host
// and its saved log rules.
Task<void> ctr_host_delete(state::AppState& state, HostIdArgs& args);

// The Podman socket a new host on this computer is offered: CONTAINER_HOST's, a user's own under
// XDG_RUNTIME_DIR, else the system's.
Result<std::string> ctr_podman_socket_suggestion(state::AppState& state);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::HostSaveArgs> {
    static constexpr std::string_view name = "CtrHostSaveArgs";
};
template <>
struct record_traits<ipc::container_cmd::HostIdArgs> {
    static constexpr std::string_view name = "CtrHostIdArgs";
};
}  // namespace quorv::records

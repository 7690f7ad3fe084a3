// Changing what an opened engine holds: an action on a container, the removal of an image, a
// volume or a network. Both refuse on a read-only host before anything is sent.
#pragma once

#include <boost/describe/class.hpp>

#include <string>

#include "ipc/container/list_commands.hpp"
#include "records/container_records.hpp"

namespace quorv::ipc::container_cmd {

struct ActArgs {
    std::string key;
    std::string id;
    records::ContainerAction action = records::ContainerAction::start;
};
BOOST_DESCRIBE_STRUCT(ActArgs, (), (key, id, action))

Task<void> ctr_act(state::AppState& state, ActArgs& args);
// `kind` is "image", "volume" or "network"; containers go with ctr_act's "remove".
Task<void> ctr_remove(state::AppState& state, ResourceArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::ActArgs> {
    static constexpr std::string_view name = "CtrActArgs";
};
}  // namespace quorv::records

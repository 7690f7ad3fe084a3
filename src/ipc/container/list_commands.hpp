// Reading what an opened engine holds: its containers, images, volumes and networks, and the
// inspect text of one of them.
#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <vector>

#include "ipc/container/commands.hpp"
#include "records/container_records.hpp"

namespace quorv::ipc::container_cmd {

// One resource of an engine: `kind` is "container", "image", "volume" or "network".
struct ResourceArgs {
    std::string key;
    std::string kind;
    std::string id;
};
BOOST_DESCRIBE_STRUCT(ResourceArgs, (), (key, kind, id))

Task<std::vector<records::ContainerInfo>> ctr_containers(state::AppState& state, EngineKeyArgs& args);
Task<std::vector<records::ImageInfo>> ctr_images(state::AppState& state, EngineKeyArgs& args);
Task<std::vector<records::VolumeInfo>> ctr_volumes(state::AppState& state, EngineKeyArgs& args);
Task<std::vector<records::NetworkInfo>> ctr_networks(state::AppState& state, EngineKeyArgs& args);
// The engine's description of one resource, indented, with every object's keys in byte order.
Task<std::string> ctr_inspect(state::AppState& state, ResourceArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::ResourceArgs> {
    static constexpr std::string_view name = "CtrResourceArgs";
};
}  // namespace quorv::records

// Compose projects of an opened engine, read from its containers' labels, and compose actions on
// one of them, run as the engine's compose command line on the engine's host.
#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <vector>

#include "container/compose_projects.hpp"
#include "ipc/container/commands.hpp"
#include "records/container_records.hpp"

namespace quorv::ipc::container_cmd {

struct ComposeArgs {
    std::string key;
    std::string project;
    records::ComposeAction action = records::ComposeAction::up;
};
BOOST_DESCRIBE_STRUCT(ComposeArgs, (), (key, project, action))

Task<std::vector<container::ComposeProject>> ctr_projects(state::AppState& state, EngineKeyArgs& args);
// The command's standard output followed by its standard error.
Task<std::string> ctr_compose(state::AppState& state, ComposeArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::ComposeArgs> {
    static constexpr std::string_view name = "CtrComposeArgs";
};
}  // namespace quorv::records

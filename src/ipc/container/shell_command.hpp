// The command line that opens an interactive shell in a container from a terminal on the engine's
// host (the shell tab runs it); no engine is looked at and no host is asked.
#pragma once

#include <boost/describe/class.hpp>

#include <string>

#include "ipc/container/frame.hpp"
#include "records/container_records.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::container_cmd {

struct ShellCommandArgs {
    records::Engine engine = records::Engine::docker;
    std::string id;
};
BOOST_DESCRIBE_STRUCT(ShellCommandArgs, (), (engine, id))

// "{engine} exec -it {id} sh -c '...bash, else sh'" with the id shell-quoted, while Containers is
// on.
Result<std::string> ctr_shell_command(state::AppState& state, ShellCommandArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::ShellCommandArgs> {
    static constexpr std::string_view name = "CtrShellCommandArgs";
};
}  // namespace quorv::records

// Opening and closing engines.
#pragma once

#include <boost/describe/class.hpp>

#include <string>

#include "ipc/container/frame.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::container_cmd {

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::container_commands";

struct EngineKeyArgs {
    std::string key;
};
BOOST_DESCRIBE_STRUCT(EngineKeyArgs, (), (key))

// Forgets the engine under `key` (no switch check; a key that is not open is no error). Streams
// started on it run on until they end or are stopped.
Task<void> ctr_close(state::AppState& state, EngineKeyArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::EngineKeyArgs> {
    static constexpr std::string_view name = "CtrEngineKeyArgs";
};
}  // namespace quorv::records

// Finding database servers for the connection editor: on the host behind a terminal tab (its live
// SSH connection: the host's listing, then the well-known ports probed through it) or, without a
// tab, the well-known ports of this device. Nothing is stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/detect/detected.hpp"
#include "ipc/db/commands.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::db_cmd {

inline constexpr std::string_view kTabNotConnected = "That tab is not connected";

struct DetectArgs {
    std::optional<std::string> connectionId;  // absent or null: this device
};
BOOST_DESCRIBE_STRUCT(DetectArgs, (), (connectionId))

// Refuses while the Databases switch is off, and with kTabNotConnected for an id that names no
// live SSH connection (the registry is locked for the look-up only).
Task<std::vector<db::DetectedDatabase>> db_detect(state::AppState& state, DetectArgs& args);

}  // namespace quorv::ipc::db_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::db_cmd::DetectArgs> {
    static constexpr std::string_view name = "DbDetectArgs";
};
}  // namespace quorv::records

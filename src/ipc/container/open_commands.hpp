// Opening engines: from a saved container host (its route reached as a saved SSH session would be,
// the engine kept under the host's id) or through the connection of a terminal tab (kept under
// "live:{engine}:{connection id}"). The answer carries the key later commands pass back.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <string_view>

#include "container/host_target.hpp"
#include "ipc/container/frame.hpp"
#include "records/container_records.hpp"
#include "records/traits.hpp"
#include "sessions/route_value.hpp"

namespace quorv::ipc::container_cmd {

struct OpenArgs {
    std::string hostId;
};
BOOST_DESCRIBE_STRUCT(OpenArgs, (), (hostId))

struct OpenLiveArgs {
    std::string connectionId;
    records::Engine engine = records::Engine::docker;
};
BOOST_DESCRIBE_STRUCT(OpenLiveArgs, (), (connectionId, engine))

// What both open commands answer.
struct EngineOpened {
    std::string key;
    records::EngineInfo info;
    bool readOnly = false;
};
BOOST_DESCRIBE_STRUCT(EngineOpened, (), (key, info, readOnly))

// The host behind `route`: this machine for a direct route, the terminal tab's connection for a
// live one, a connection of its own (with its jump hosts held) through a saved SSH session.
// Failures are the route's sentences.
boost::asio::awaitable<Result<container::HostTarget>> route_host_target(state::AppState& state,
                                                                        sessions::Route route);

// Opens the saved host's engine and keeps it under the host's id; then records the host's
// `lastUsedAt` over the host as it is stored by then (a failure to store it is ignored). A failed
// open changes nothing.
Task<EngineOpened> ctr_open(state::AppState& state, OpenArgs& args);

// Opens the engine over a terminal tab's connection; never read-only, no saved host touched. The
// page may give it up until the engine has answered: then nothing is kept.
Task<EngineOpened> ctr_open_live(state::AppState& state, OpenLiveArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::OpenArgs> {
    static constexpr std::string_view name = "CtrOpenArgs";
};
template <>
struct record_traits<ipc::container_cmd::OpenLiveArgs> {
    static constexpr std::string_view name = "CtrOpenLiveArgs";
};
template <>
struct record_traits<ipc::container_cmd::EngineOpened> {
    static constexpr std::string_view name = "EngineOpened";
};
}  // namespace quorv::records

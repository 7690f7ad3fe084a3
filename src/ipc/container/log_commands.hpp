// A container's live log on the page's stream channel: starting one under the page's stream id,
// and stopping a stream (a log or followed files) by that id.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "dispatch/call.hpp"
#include "ipc/container/frame.hpp"
#include "records/container_log_records.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::container_cmd {

struct LogsArgs {
    std::string key;
    std::string id;
    std::string streamId;
    std::optional<std::uint32_t> tail;
    std::optional<records::LogView> view;
};
BOOST_DESCRIBE_STRUCT(LogsArgs, (), (key, id, streamId, tail, view))

struct StreamIdArgs {
    std::string streamId;
};
BOOST_DESCRIBE_STRUCT(StreamIdArgs, (), (streamId))

// Finds the engine, then starts the log task under `streamId` (replacing and aborting the task
// there) and resolves null; the log arrives on `onData`, each piece one JSON string, ended by a
// status line.
Task<void> ctr_logs(dispatch::FrontendCall& call, state::AppState& state, LogsArgs& args);
// Takes the task under `streamId` out and aborts it; null also when there is none. No switch check.
Task<void> ctr_logs_stop(state::AppState& state, StreamIdArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::LogsArgs> {
    static constexpr std::string_view name = "CtrLogsArgs";
};
template <>
struct record_traits<ipc::container_cmd::StreamIdArgs> {
    static constexpr std::string_view name = "CtrStreamIdArgs";
};
}  // namespace quorv::records

// A container's live log and files followed inside it on the page's stream channel: starting one
// under the page's stream id, and stopping a stream (a log or followed files) by that id.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct LogsFilesArgs {
    std::string key;
    std::string id;
    std::string streamId;
    std::vector<std::string> paths;
    std::optional<std::uint32_t> lines;
};
BOOST_DESCRIBE_STRUCT(LogsFilesArgs, (), (key, id, streamId, paths, lines))

struct StreamIdArgs {
    std::string streamId;
};
BOOST_DESCRIBE_STRUCT(StreamIdArgs, (), (streamId))

// Finds the engine, then starts the log task under `streamId` (replacing and aborting the task
// there) and resolves null; the log arrives on `onData`, each piece one JSON string, ended by a
// status line.
Task<void> ctr_logs(dispatch::FrontendCall& call, state::AppState& state, LogsArgs& args);
// Checks the paths (before the engine is looked up), finds the engine, then starts the follow task
// of those files under `streamId` (replacing and aborting the task there) and resolves null; what
// it reads arrives on `onData`, each message one JSON string.
Task<void> ctr_logs_files(dispatch::FrontendCall& call, state::AppState& state, LogsFilesArgs& args);
// Takes the task under `streamId` out and aborts it; null also when there is none. No switch check.
Task<void> ctr_logs_stop(state::AppState& state, StreamIdArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::LogsArgs> {
    static constexpr std::string_view name = "CtrLogsArgs";
};
template <>
struct record_traits<ipc::container_cmd::LogsFilesArgs> {
    static constexpr std::string_view name = "CtrLogsFilesArgs";
};
template <>
struct record_traits<ipc::container_cmd::StreamIdArgs> {
    static constexpr std::string_view name = "CtrStreamIdArgs";
};
}  // namespace quorv::records

// Files inside a container: the command that lists the files that look like logs.
#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <vector>

#include "ipc/container/frame.hpp"
#include "records/container_log_records.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::container_cmd {

struct LogFilesArgs {
    std::string key;  // the engine
    std::string id;   // the container's id or name
};
BOOST_DESCRIBE_STRUCT(LogFilesArgs, (), (key, id))

// Runs the log file scan inside the running container (30 seconds at most) and answers the files
// it found: open ones first, then newer first. A stopped container or an image without a shell is
// refused with advice to type the path instead.
Task<std::vector<records::LogFileEntry>> ctr_log_files(state::AppState& state, LogFilesArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::LogFilesArgs> {
    static constexpr std::string_view name = "CtrLogFilesArgs";
};
}  // namespace quorv::records

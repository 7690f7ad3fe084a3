// The drag-out area: dragging remote files of an SSH connection out of the window
// (`dragout_start`) and the picture shown under the pointer while doing so
// (`drag_preview_icon`).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "records/prompt_records.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::dragout_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

struct DragoutStartArgs {
    std::string connectionId;
    std::vector<records::DragFile> files;
};
BOOST_DESCRIBE_STRUCT(DragoutStartArgs, (), (connectionId, files))

// Fetches every file into the staging folder, then starts the desktop's drag of them from the
// calling window. True when a program took the drop, false when the drag was cancelled.
Task<bool> dragout_start(dispatch::FrontendCall& call, state::AppState& state, DragoutStartArgs& args);

// The path of the drag picture in the application's cache folder (written when missing).
Task<std::string> drag_preview_icon();

}  // namespace quorv::ipc::dragout_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::dragout_cmd::DragoutStartArgs> {
    static constexpr std::string_view name = "DragoutStartArgs";
};
}  // namespace quorv::records

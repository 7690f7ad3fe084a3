// The editor window area: open a file in the editor window (creating it or bringing it forward),
// hand a new editor window its file, hide it, and give a webview the keyboard focus.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "ipc/editor/file_to_open.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::editor_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// The file is read as a record: a shape the editor cannot open is refused with the reader's sentence.
struct OpenFileArgs {
    FileToOpen file;
};
BOOST_DESCRIBE_STRUCT(OpenFileArgs, (), (file))

Task<void> editor_open_file(dispatch::FrontendCall& call, state::AppState& state, OpenFileArgs& args);
// The file handed to editor_open_file while the window was being made, taken once; null after.
Task<std::optional<FileToOpen>> editor_get_pending_file(state::AppState& state);
Task<void> editor_hide_window(dispatch::FrontendCall& call);
Task<void> webview_refocus(dispatch::FrontendCall& call);

}  // namespace quorv::ipc::editor_cmd

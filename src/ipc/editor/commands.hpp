// The editor window area: open a file in the editor window (creating it or bringing it forward),
// hand a new editor window its file, hide it, give a webview the keyboard focus, and ask the editor
// window about its unsaved edits before the program quits.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "ipc/editor/file_to_open.hpp"
#include "ipc/editor/quit_check.hpp"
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

// Asks the editor window whether it holds unsaved edits and, when it does, lets it ask the user
// (ipc/editor/quit_check.hpp). Without windows it is not available (the page has its own editor).
Task<QuitCheck> editor_quit_check(dispatch::FrontendCall& call, state::AppState& state);

struct QuitReplyArgs {
    std::string request_id;
    std::string state;
};
BOOST_DESCRIBE_STRUCT(QuitReplyArgs, (), (request_id, state))

// The editor page's reply to "editor-quit-check"; only an editor window's page may give it.
Status editor_quit_reply(dispatch::FrontendCall& call, state::AppState& state, QuitReplyArgs& args);

}  // namespace quorv::ipc::editor_cmd

template <>
struct quorv::records::record_traits<quorv::ipc::editor_cmd::QuitReplyArgs> {
    static constexpr std::string_view name = "EditorQuitReplyArgs";
    static constexpr records::rename keys[] = {{"request_id", "requestId"}};
};

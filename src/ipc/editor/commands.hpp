// The editor window area: open a file in the editor window (creating it or bringing it forward),
// hand a new editor window its file, hide it, and give a webview the keyboard focus.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>
#include <boost/json/value.hpp>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "dispatch/json_of.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::editor_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

struct OpenFileArgs {
    boost::json::value file;
};
BOOST_DESCRIBE_STRUCT(OpenFileArgs, (), (file))

Task<void> editor_open_file(dispatch::FrontendCall& call, state::AppState& state, OpenFileArgs& args);
// The value the page handed to editor_open_file, unread, or null.
Task<dispatch::JsonOf<std::optional<boost::json::value>>> editor_get_pending_file(state::AppState& state);
Task<void> editor_hide_window(dispatch::FrontendCall& call);
Task<void> webview_refocus(dispatch::FrontendCall& call);

}  // namespace quorv::ipc::editor_cmd

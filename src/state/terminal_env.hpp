// The terminal sessions' side of the application state: their output and exit events go through
// the state's event relay, their flow windows into the state's page flow.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>

#include "ssh/log/connection_log.hpp"
#include "ssh/shell/terminal_starter.hpp"
#include "state/app_state.hpp"

namespace quorv::state {

// `log`: the connection's log when the options asked for one (null: none). `window`: the label of
// the window that shows the terminal, the only one its output goes to (empty: every window); a
// flood of one terminal then never stands in the way of another window's calls and events.
ssh::shell::ShellEnv terminal_env(AppState& state, boost::asio::any_io_executor executor,
                                  std::shared_ptr<ssh::log::ConnectionLog> log, std::string window = {});

}  // namespace quorv::state

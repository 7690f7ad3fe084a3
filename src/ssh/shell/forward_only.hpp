// The session of a connection without a shell, command or subsystem (SessionType none): it keeps
// the connection open for its forwards, answers the first Ready with one notice, drops input and
// size changes, and ends on Close or when nobody can send to it any more.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "ssh/base/live.hpp"
#include "ssh/control/connections.hpp"
#include "ssh/shell/terminal_starter.hpp"
#include "stream/output.hpp"

namespace quorv::ssh::shell {

inline constexpr std::string_view kForwardOnlyNotice =
    "Connected. SessionType none: no shell or command was started; the connection stays open for its "
    "forwards.\r\n";

struct ForwardOnlyInputs {
    std::string connection_id;
    control::SshCommandReceiver input;
    stream::OutputSink output;                           // "ssh-data-<id>"
    EventSink events;                                    // "ssh-exit-<id>"
    std::shared_ptr<SharedConnection> handle;            // held while the session runs
    std::shared_ptr<void> forwards;                      // the session's forwards, held likewise
    std::shared_ptr<log::ConnectionLog> connection_log;  // its terminal feed is ended at the start
};

boost::asio::awaitable<void> run_forward_only(ForwardOnlyInputs inputs);

}  // namespace quorv::ssh::shell

// An OpenTofu run on the host of a live SSH connection: one `/bin/sh` script on an exec channel
// without a terminal (the run's environment on its standard input, never in the command; the input
// then ends), its output sent as it arrives (the SSH layer's chunks on the run's event),
// then one done line with the remote exit status (-1 when the connection went without one). A
// connection that is not there, or an exec that fails, ends the run with a "stderr" done line.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "records/event.hpp"
#include "ssh/base/live.hpp"
#include "tofu/run/local_run.hpp"

namespace quorv::tofu {

// `connection` null: "Connection not found: <connection_id>".
boost::asio::awaitable<void> stream_tofu_output(std::shared_ptr<ssh::SharedConnection> connection,
                                                std::string connection_id, RunParams params,
                                                records::EventSink sink);

}  // namespace quorv::tofu

// An SSH channel relayed to one end of a socket pair, as an engine API connection runs over it: the
// channel's output goes to the socket (its error output, a dial-stdio's complaints, is read and
// dropped so it never holds the window), the socket's bytes go to the channel, and the end of the
// remote side (end of file, or the channel closing when its command exits) reaches the socket as
// its end of file at once.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/result.hpp"
#include "net/byte_stream.hpp"
#include "ssh/client/channel.hpp"

namespace quorv::container {

// The stream for `channel`, its waits completing on `executor`; closing or dropping it ends the
// relay and closes the channel. The relay runs on the session's strand, where the channel's
// messages arrive: taken there, each is written to the socket without a hand-off between threads.
Result<net::ByteStreamPtr> relay_channel(boost::asio::any_io_executor executor,
                                         std::unique_ptr<ssh::client::Channel> channel);

}  // namespace quorv::container

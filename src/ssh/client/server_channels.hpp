// Channels the server opens towards the client: forwarded TCP connections, X11 connections and agent
// connections. The connection hands each one to the sink its forwarding set (none: every such
// channel is refused without a log line). The sink decides inside the library's message handling,
// on the session's strand: it takes the channel with `accept` or leaves it, which refuses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorv::ssh::client {

class Channel;

struct ServerChannelOpen {
    enum class Kind { forwarded_tcpip, x11, agent };
    Kind kind = Kind::forwarded_tcpip;
    std::string address;  // forwarded-tcpip: the connected address the server reports
    std::uint32_t port = 0;
    std::string originator;  // who connected on the server's side (not used for decisions)
    std::uint32_t originator_port = 0;
};

// Accepts the channel now; none when the library could not (the connection is going).
using AcceptChannel = std::function<std::unique_ptr<Channel>()>;

class ServerChannelSink {
  public:
    virtual ~ServerChannelSink() = default;
    // Never waits: looks up, accepts or leaves the channel, starts a task and returns.
    virtual void on_open(const ServerChannelOpen& open, const AcceptChannel& accept) = 0;
};

}  // namespace quorv::ssh::client

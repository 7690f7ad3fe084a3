// The ways detection reaches a host: the listing command over the host's SSH connection, and the
// probe of one port through that connection ("direct-tcpip") or directly from this machine.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "db/detect/detect.hpp"
#include "ssh/base/live.hpp"

namespace quorv::db {

// exec_command on the connection with its usual limits.
RemoteRun ssh_remote_run(std::shared_ptr<ssh::SharedConnection> handle);

// A "direct-tcpip" channel from originator 127.0.0.1:0, 1.5 s for the open (the connection's lock
// held for the open alone), then one read of at most 256 bytes within 0.4 s.
PortProbe ssh_port_probe(std::shared_ptr<ssh::SharedConnection> handle);

// A TCP connection from this machine within 0.3 s, then one read of at most 256 bytes within 0.3 s.
PortProbe local_port_probe();

// The listing command run on this machine by /bin/sh, within kLocalListingLimit; its output is cut
// at kMaxListingBytes (the listing of a host with that many listeners is cut, not refused).
RemoteRun local_run();
inline constexpr std::chrono::seconds kLocalListingLimit{10};
inline constexpr std::size_t kMaxListingBytes = std::size_t{4} << 20;

}  // namespace quorv::db

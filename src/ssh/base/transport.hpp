// A connected byte stream that an SSH session runs over: a TCP socket, a proxy's tunnel, a
// ProxyCommand's socketpair or a jump host's relayed channel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ssh/base/fd.hpp"

namespace quorv::ssh {

struct Transport {
    UniqueFd fd;
    // Bytes already read from the stream that belong to the SSH session (a proxy's reply that
    // shared a segment with the server's banner); the session reads them first.
    std::string surplus;
    // What must live as long as the stream: a ProxyCommand's child, a jump host's relay.
    std::vector<std::shared_ptr<void>> keep_alive;
};

}  // namespace quorv::ssh

// Where an engine lives: this machine, or a remote host behind an SSH connection. Host commands
// and the engine API go through it; the connections it holds stay open as long as it (and the
// engine opened on it) lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ssh/base/live.hpp"

namespace quorv::container {

struct HostTarget {
    // The SSH connection to the host; null for this machine.
    std::shared_ptr<ssh::SharedConnection> connection;
    // What the connection runs through (jump hosts, say): only held, so that they stay open.
    std::vector<std::shared_ptr<void>> held;
    // On this machine: the Podman API socket the user chose; empty for the one Podman reports.
    std::string podman_socket;

    bool is_local() const { return !connection; }
};

}  // namespace quorv::container

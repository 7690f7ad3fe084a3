// The events the toolchain area sends to the page, each declared once with its payload type.
#pragma once

#include <tuple>

#include "records/event.hpp"
#include "toolchain/status.hpp"

namespace quorv::toolchain::events {

// The progress of installing one tool ("toolchain-install-tofu", "toolchain-install-ansible").
inline constexpr records::Event<InstallProgress> kInstall{"toolchain-install-{tool}"};

inline constexpr auto kAll = std::tuple{kInstall};

}  // namespace quorv::toolchain::events

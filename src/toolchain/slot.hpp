// The toolchain's state in the application state (`state.slot<ToolchainSlot>()`): the environment
// its lookups and children use, the release feed, and the per-version install locks.
#pragma once

#include <memory>

#include "toolchain/release_feed.hpp"
#include "toolchain/tofu_install.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::toolchain {

struct ToolchainSlot {
    ToolEnvironment env;
    // Set once at start-up, before any command runs (tests: a loopback feed).
    std::shared_ptr<const ReleaseFeed> feed = std::make_shared<const ReleaseFeed>(built_in_feed());
    InstallLocks locks;
};

}  // namespace quorv::toolchain

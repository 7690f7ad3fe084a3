// The events of the vaults: a vault was synchronised (its id).
#pragma once

#include <string>

#include "records/event.hpp"

namespace quorv::vault::events {

inline constexpr records::Event<std::string> kSynced{"vault-synced"};

}  // namespace quorv::vault::events

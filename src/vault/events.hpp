// The events of the vaults: a vault was synchronised (its id).
#pragma once

#include <string>
#include <tuple>

#include "records/event.hpp"

namespace quorv::vault::events {

inline constexpr records::Event<std::string> kSynced{"vault-synced"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kSynced};

}  // namespace quorv::vault::events

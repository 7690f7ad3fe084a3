// The events of a serial line: its output, as text.
#pragma once

#include <string>
#include <tuple>

#include "records/event.hpp"

namespace quorv::serial::events {

inline constexpr records::Event<std::string> kData{"serial-data-{id}"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kData};

}  // namespace quorv::serial::events

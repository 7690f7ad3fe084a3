// The events of a serial line: its output, as text.
#pragma once

#include <string>

#include "records/event.hpp"

namespace quorv::serial::events {

inline constexpr records::Event<std::string> kData{"serial-data-{id}"};

}  // namespace quorv::serial::events

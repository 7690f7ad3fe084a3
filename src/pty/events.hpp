// The events of a local terminal: its output and its end.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "records/event.hpp"
#include "records/traits.hpp"

namespace quorv::pty::events {

// How the shell ended: its exit code, or 128 + the signal that ended it.
struct PtyExit {
    int code = 0;
};
BOOST_DESCRIBE_STRUCT(PtyExit, (), (code))

inline constexpr records::Event<std::string> kData{"pty-data-{id}"};
// Null when no exit status could be read.
inline constexpr records::Event<std::optional<PtyExit>> kExit{"pty-exit-{id}"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kData, kExit};

}  // namespace quorv::pty::events

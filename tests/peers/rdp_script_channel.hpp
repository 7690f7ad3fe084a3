// The scripted RDP server's virtual channel calls that its channel scripts share: opening a
// dynamic channel by name once the dynamic channel manager is ready, and reading and writing
// whole messages.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorv::testpeers {

// The dynamic channel `name` of the session on `vcm`, opened; null while the dynamic channel
// manager is not ready or the channel cannot be opened yet.
void* open_dynamic_channel(void* vcm, const char* name);

// Whether the client has answered the opening of `channel`.
bool channel_ready(void* channel);

// The next whole message waiting on `channel`; none when there is none (or the read fails).
std::optional<std::vector<std::uint8_t>> read_channel_message(void* channel);

// Writes `message` on `channel`; whether the channel took it.
bool write_channel_message(void* channel, std::vector<std::uint8_t>& message);

}  // namespace quorv::testpeers

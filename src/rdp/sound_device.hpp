// The playback backends of this computer that a session's sound can go to, in FreeRDP's names:
// "pulse" when a PulseAudio server answers (PULSE_SERVER or the user's own; never one started for
// the purpose), else "alsa" when ALSA's default playback device opens.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace quorv::rdp {

// The first backend that can play now, or a sentence saying why neither can. PulseAudio gets at
// most `limit` to answer; the wait ends early once `cancelled` says true (looked at every 100 ms).
Result<std::string> find_playback_backend(const std::function<bool()>& cancelled,
                                          std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace quorv::rdp

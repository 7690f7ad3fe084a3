// Where a session's sound goes and how its audio output channel is attached: played on this
// computer through a playback backend FreeRDP has (PulseAudio, else ALSA), left on the remote
// computer, or not played. Decided before each connection, since the server is told in the client
// info whether the client plays sound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "rdp/config.hpp"

namespace quorv::rdp {

enum class SoundPlace : std::uint8_t { ThisComputer, RemoteComputer, Off };

// The configuration's place: "audiomode" 0 (or none) with both audio playback switches on plays
// it on this computer, 1 leaves it on the remote computer, and anything else plays none.
SoundPlace sound_place(const ValidatedRdpConfig& config);

struct SoundChannelPlan {
    bool audio_playback = false;        // the client tells the server that it plays sound
    bool remote_console_audio = false;  // the server keeps the sound at its own console
    // FreeRDP's audio output backend for the channel: "pulse", "alsa", "fake" (silent, beside a
    // device channel, which never goes without an audio output channel), or "" for no channel.
    std::string backend;
    // Why sound that is to play here does not ("" when nothing is wrong).
    std::string not_played;
};

// A playback backend of this computer that can play now ("pulse" or "alsa"), or why there is none.
using FindPlaybackBackend = std::function<Result<std::string>()>;

// `device_channel`: a device (drive) channel is attached. `find` is asked only when the sound is
// to play here.
SoundChannelPlan plan_sound_channel(SoundPlace place, bool device_channel, const FindPlaybackBackend& find);

}  // namespace quorv::rdp

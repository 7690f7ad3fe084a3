// The name the desktop's sound server shows for this program's audio streams: every PulseAudio
// client of the process (and of its children) takes "Quorv" as its application name from the
// environment. libpulse's override form is used: the plain PULSE_PROP_application.name only fills
// a name the client leaves unset, and FreeRDP's playback names its own context ("freerdp"), so the
// mixer showed that instead. Set once at process start, before any thread exists: a later setenv
// would race other threads' getenv.
#pragma once

#include <string_view>

namespace quorv::platform {

inline constexpr std::string_view kAudioApplicationName = "Quorv";
inline constexpr const char* kAudioNameVariable = "PULSE_PROP_OVERRIDE_application.name";

// Sets the variable to kAudioApplicationName; call from main before starting anything.
void label_audio_streams();

}  // namespace quorv::platform

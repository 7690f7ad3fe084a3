// FreeRDP's audio output channel (rdpsnd) with one of its backends: "pulse" or "alsa" play the
// server's sound here, "fake" drops it.
#pragma once

#include <freerdp/freerdp.h>
#include <freerdp/settings.h>

#include <string>

namespace quorv::rdp {

// Loads the channel with `backend` at high quality (mode 2); false when FreeRDP refuses it.
bool load_sound_channel(rdpChannels* channels, rdpSettings* settings, const std::string& backend);

}  // namespace quorv::rdp

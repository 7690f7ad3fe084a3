// The folder drive inside FreeRDP: a process-wide addin provider that answers FreeRDP's request for
// the "drive" device service with our own entry (every other addin comes from FreeRDP's built-in
// table), and the settings that make a session's RDPDR channel announce one shared folder.
#pragma once

#include <freerdp/freerdp.h>
#include <freerdp/settings.h>

#include "rdp/drive_share.hpp"

namespace quorv::rdp {

// Registers the provider once per process; later calls do nothing.
void register_addin_provider();

// Adds the share as the session's one redirected drive (device id 1 is given by FreeRDP's device
// manager) and switches device redirection on. False when the settings refuse it.
bool add_drive_share(rdpSettings* settings, const DriveShare& share);

// Loads FreeRDP's RDPDR channel, which announces the settings' devices; false when it cannot.
bool load_device_channel(rdpChannels* channels, rdpSettings* settings);

}  // namespace quorv::rdp

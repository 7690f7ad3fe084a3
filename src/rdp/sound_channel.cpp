/*
 * Registers the sound channel in the settings, then hands its built-in entry point to the channel
 * manager together with the stored arguments.
 */
#include "rdp/sound_channel.hpp"

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>

#include <vector>

namespace quorv::rdp {

bool load_sound_channel(rdpChannels* channels, rdpSettings* settings, const std::string& backend) {
    // Named strings, because FreeRDP takes mutable char pointers; "pulse" becomes "sys:pulse". The
    // channel name has to come first.
    std::string name = "rdpsnd";
    std::string system = "sys:" + backend;
    std::string quality = "quality:high";
    std::vector<char*> params{name.data(), system.data(), quality.data()};
    // FreeRDP copies the arguments into the settings; the channel reads them when it connects.
    if (!freerdp_client_add_static_channel(settings, params.size(), params.data())) return false;
    // Fetches FreeRDP's own copy, since the local strings are gone after the return.
    ADDIN_ARGV* args = freerdp_static_channel_collection_find(settings, "rdpsnd");
    auto entry =
        reinterpret_cast<PVIRTUALCHANNELENTRYEX>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            reinterpret_cast<void (*)()>(freerdp_channels_load_static_addin_entry(
                "rdpsnd", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX)));
    // The load call reports success as 0.
    return args && entry && freerdp_channels_client_load_ex(channels, settings, entry, args) == 0;
}

}  // namespace quorv::rdp

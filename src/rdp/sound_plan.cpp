/*
 * Decides in two steps where sound goes: the configuration is reduced to a place, then the place
 * becomes channel settings.
 */
#include "rdp/sound_plan.hpp"

namespace quorv::rdp {

SoundPlace sound_place(const ValidatedRdpConfig& config) {
    std::int64_t mode = 0;
    // A missing or non-integer value counts as 0.
    if (auto it = config.properties.find("audiomode"); it != config.properties.end())
        if (const auto* number = std::get_if<std::int64_t>(&it->second)) mode = *number;
    if (mode == 1) return SoundPlace::RemoteComputer;
    if (mode != 0 || !config.audio_playback || !config.enable_audio_playback) return SoundPlace::Off;
    return SoundPlace::ThisComputer;
}

SoundChannelPlan plan_sound_channel(SoundPlace place, bool device_channel, const FindPlaybackBackend& find) {
    SoundChannelPlan plan;
    plan.remote_console_audio = place == SoundPlace::RemoteComputer;
    if (place == SoundPlace::ThisComputer) {
        if (auto backend = find(); backend) {
            plan.audio_playback = true;
            plan.backend = *backend;
            return plan;
        } else {
            plan.not_played = backend.message();
        }
    }
    // Also reached when the search failed: with a device channel the plan is then "fake",
    // audio_playback stays false and not_played keeps the reason.
    if (device_channel) plan.backend = "fake";
    return plan;
}

}  // namespace quorv::rdp

// Where a session's sound goes and which audio output channel it gets, for each audio mode, with
// and without a shared drive, and with and without a playback backend on this computer.
#include <gtest/gtest.h>

#include "rdp/sound_plan.hpp"

namespace quorv::rdp {
namespace {

ValidatedRdpConfig with_mode(std::optional<std::int64_t> mode, bool switches = true) {
    ValidatedRdpConfig c;
    c.audio_playback = switches;
    c.enable_audio_playback = switches;
    if (mode) c.properties["audiomode"] = *mode;
    return c;
}

TEST(RdpSoundPlan, PlaceFollowsTheAudioModeAndTheSwitches) {
    struct Case {
        std::optional<std::int64_t> mode;
        bool switches;
        SoundPlace place;
    };
    const Case cases[] = {
        {0, true, SoundPlace::ThisComputer},   {std::nullopt, true, SoundPlace::ThisComputer},
        {1, true, SoundPlace::RemoteComputer}, {2, true, SoundPlace::Off},
        {0, false, SoundPlace::Off},           {7, true, SoundPlace::Off},
        {-1, true, SoundPlace::Off},
    };
    for (const auto& k : cases)
        EXPECT_EQ(sound_place(with_mode(k.mode, k.switches)), k.place) << k.mode.value_or(-99) << k.switches;
    // The session start's switch, both ways.
    ValidatedRdpConfig from_setter;
    RdpClientConfig here = set_audio_mode(new_rdp_config(), true);
    from_setter.properties = here.properties;
    EXPECT_EQ(sound_place(from_setter), SoundPlace::ThisComputer);
    RdpClientConfig off = set_audio_mode(new_rdp_config(), false);
    from_setter.properties = off.properties;
    from_setter.audio_playback = off.audio_playback;
    EXPECT_EQ(sound_place(from_setter), SoundPlace::Off);
}

TEST(RdpSoundPlan, ChannelAndWhatIsSaid) {
    const FindPlaybackBackend pulse = [] { return Result<std::string>(std::string("pulse")); };
    const FindPlaybackBackend alsa = [] { return Result<std::string>(std::string("alsa")); };
    const FindPlaybackBackend none = [] {
        return Result<std::string>(
            make_error(Errc::unavailable, "no sound server is reachable on this computer"));
    };
    const FindPlaybackBackend not_asked = []() -> Result<std::string> {
        ADD_FAILURE() << "the playback backends were looked for although nothing is played here";
        return std::string("pulse");
    };
    struct Case {
        SoundPlace place;
        bool drive;
        const FindPlaybackBackend* find;
        bool playback;
        bool remote;
        const char* backend;
        const char* not_played;
    };
    const Case cases[] = {
        {SoundPlace::ThisComputer, false, &pulse, true, false, "pulse", ""},
        {SoundPlace::ThisComputer, true, &pulse, true, false, "pulse", ""},
        {SoundPlace::ThisComputer, false, &alsa, true, false, "alsa", ""},
        // No backend: no sound asked of the server, the reason kept to be said; a drive keeps its
        // silent audio channel.
        {SoundPlace::ThisComputer, false, &none, false, false, "",
         "no sound server is reachable on this computer"},
        {SoundPlace::ThisComputer, true, &none, false, false, "fake",
         "no sound server is reachable on this computer"},
        {SoundPlace::RemoteComputer, false, &not_asked, false, true, "", ""},
        {SoundPlace::RemoteComputer, true, &not_asked, false, true, "fake", ""},
        {SoundPlace::Off, false, &not_asked, false, false, "", ""},
        {SoundPlace::Off, true, &not_asked, false, false, "fake", ""},
    };
    for (const auto& k : cases) {
        const SoundChannelPlan plan = plan_sound_channel(k.place, k.drive, *k.find);
        const auto label = ::testing::Message() << static_cast<int>(k.place) << " drive " << k.drive;
        EXPECT_EQ(plan.audio_playback, k.playback) << label;
        EXPECT_EQ(plan.remote_console_audio, k.remote) << label;
        EXPECT_EQ(plan.backend, k.backend) << label;
        EXPECT_EQ(plan.not_played, k.not_played) << label;
    }
}

}  // namespace
}  // namespace quorv::rdp

// Test peer: the session's sound as xrdp's channel server takes it from a desktop session. The
// channel server listens on "xrdp_chansrv_audio_out_socket_<display>" in its socket folder, where
// xrdp's PulseAudio sink module writes what the session plays: messages of a 32-bit little-endian
// code (0: sound data, 1: the sound stopped), a 32-bit little-endian length of the whole message
// (these 8 bytes included, at most 128 KiB more) and for code 0 the samples (44100 Hz, two
// channels, signed 16-bit little-endian). The channel server sends the samples to the client over
// the audio output channel. That module is not packaged here, so this writer stands in for it
// with the same messages; the server side stays xrdp's own.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quorv::testpeers {

// The channel server's sound socket for `display` (":N").
std::filesystem::path xrdp_audio_out_socket(const std::string& display);

// Writes `seconds` of a sine at `frequency` to the socket at its own pace (a message per 100 ms of
// sound), then the stop message. The socket is tried until `connect_limit` has passed (the channel
// server opens it once the client's audio output channel is up). False (with `why` set) when it
// never accepts or a write fails; ends early, true, when `keep_going` says false.
bool play_tone_to_xrdp(const std::filesystem::path& socket, double frequency, double seconds,
                       std::chrono::milliseconds connect_limit, const std::function<bool()>& keep_going,
                       std::string& why);

}  // namespace quorv::testpeers

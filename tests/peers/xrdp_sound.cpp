/*
 * Synthesizes a sine and sends it as framed messages over a Unix socket, paced by the steady
 * clock. Connecting is retried until the limit, then each chunk is built in memory and sent whole,
 * and a stop message closes the sound. `keep_going` is asked between connection attempts and
 * before each chunk, so a caller can end either phase.
 */
#include "peers/xrdp_sound.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace quorv::testpeers {

namespace {

constexpr int kRate = 44100;
// 4410 frames are 100 ms; the pacing in `play_tone_to_xrdp` relies on this.
constexpr int kChunkFrames = kRate / 10;

// Low byte first whatever the host's order: 17648 (0x44F0) becomes F0 44 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// `send` may take only part of the bytes, so the loop goes on from `done`. MSG_NOSIGNAL turns a
// closed peer into an error instead of a SIGPIPE that would end the test process.
bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::filesystem::path xrdp_audio_out_socket(const std::string& display) {
    return "/run/xrdp/sockdir/xrdp_chansrv_audio_out_socket_" + display.substr(1);
}

// `why` counts only when the result is false: a refused attempt sets it even if a later one
// connects.
bool play_tone_to_xrdp(const std::filesystem::path& socket, double frequency, double seconds,
                       std::chrono::milliseconds connect_limit, const std::function<bool()>& keep_going,
                       std::string& why) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
    // One connection only: the channel server takes the newest connection as the sound's source,
    // and a probe connection closing after it would take it down with it.
    int fd = -1;
    const auto connect_end = std::chrono::steady_clock::now() + connect_limit;
    for (;;) {
        // A fresh socket for each attempt, as one whose connect failed is not reliably reusable.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) break;
        // `errno` is read before `close`, which may change it.
        why = "connect " + socket.string() + ": " + std::strerror(errno);
        ::close(fd);
        // Checked after the attempt, so a limit of 0 still tries once.
        if (std::chrono::steady_clock::now() >= connect_end || !keep_going()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto frames = static_cast<std::int64_t>(seconds * kRate);
    // Deadlines count from here, not from the last wake-up, so delays do not add up.
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    // The length rounds up to whole chunks: 0.25 s is 11025 frames and sends three chunks, 300 ms.
    for (std::int64_t at = 0, chunk = 0; at < frames && keep_going(); at += kChunkFrames, ++chunk) {
        std::vector<std::uint8_t> message;
        put_u32(message, 0);
        put_u32(message, 8 + kChunkFrames * 4);
        // `i` counts from the start of the tone, so the wave runs on unbroken from chunk to chunk.
        for (std::int64_t i = at; i < at + kChunkFrames; ++i) {
            const auto v =
                static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * frequency * i / kRate));
            for (int channel = 0; channel < 2; ++channel) {
                message.push_back(static_cast<std::uint8_t>(v & 0xff));
                message.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
            }
        }
        if (!write_all(fd, message)) {
            why = std::string("write: ") + std::strerror(errno);
            ok = false;
            break;
        }
        // The sound's own pace: a sink module writes as the session plays.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (chunk + 1)));
    }
    // An early end through `keep_going` still sends the stop; a failed write does not.
    if (ok) {
        std::vector<std::uint8_t> stop;
        put_u32(stop, 1);
        put_u32(stop, 8);
        (void)write_all(fd, stop);
    }
    ::close(fd);
    return ok;
}

}  // namespace quorv::testpeers

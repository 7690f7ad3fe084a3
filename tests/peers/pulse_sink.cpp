/*
 * Runs a private PulseAudio daemon with a null sink and turns what clients play into it back into
 * samples. The constructor starts the daemon, waits for its socket and makes the null sink the
 * default; a failure there does not throw but leaves ready_ false, with the reason to be sought in
 * log. Recording goes through a file: parec writes it, recorded decodes it, and tone_energy can
 * then tell whether a given tone is in the samples.
 */
#include "peers/pulse_sink.hpp"

#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

namespace quorv::testpeers {

namespace fs = std::filesystem;

namespace {

bool pulse_program_on_path(const std::string& program) {
    return run({"sh", "-c", "command -v " + program}).status == 0;
}

}  // namespace

std::string pulse_sink_skip_reason() {
    for (const char* p : {"pulseaudio", "parec", "pactl"})
        if (!pulse_program_on_path(p)) return std::string(p) + " is not installed";
    return {};
}

PulseSink::PulseSink() {
    const fs::path dir = dir_.path();
    socket_ = dir / "native";
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir / "home");
    daemon_ = Child::start({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                            "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "-L",
                            "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1",
                            "-L", "module-null-sink sink_name=quorv_test_sink", "-L", "module-always-sink"},
                           {{"XDG_RUNTIME_DIR", (dir / "run").string()}, {"HOME", (dir / "home").string()}},
                           dir / "pulseaudio.log");
    if (!wait_accepting(socket_)) return;
    // timeout bounds pactl to 20 seconds, so a daemon that accepts but does not answer ends in a
    // nonzero status and ready_ stays false.
    ready_ =
        run({"timeout", "20", "pactl", "--server", server(), "set-default-sink", "quorv_test_sink"}).status ==
        0;
}

PulseSink::~PulseSink() {
    parec_.stop();
    daemon_.stop();
}

std::string PulseSink::log() const {
    const std::string out =
        read_file(dir_.path() / "pulseaudio.log") + "--- parec\n" + read_file(dir_.path() / "parec.log");
    return out.size() > 20000 ? out.substr(out.size() - 20000) : out;
}

// exec puts parec in the shell's place, so stop signals parec itself. The arguments after the
// script become $0 to $3, which spares the paths any quoting. The call returns without waiting for
// parec to connect.
void PulseSink::start_recording() {
    // The old parec must end before the new one starts, or both would write recorded.raw; the
    // shell's > then empties the file.
    parec_.stop();
    // parec writes what it reads as it comes (about every 50 ms with this latency).
    parec_ = Child::start(
        {"sh", "-c",
         "exec parec --server \"$1\" -d quorv_test_sink.monitor --format=s16le --channels=1 "
         "--rate=" +
             std::to_string(kRecordRate) + " --latency-msec=50 --raw > \"$2\" 2> \"$3\"",
         "parec", server(), (dir_.path() / "recorded.raw").string(), (dir_.path() / "parec.log").string()});
}

void PulseSink::stop_recording() {
    parec_.stop();
}

// Pairs bytes low first: 0x34 0x12 gives 4660, and 0xFF 0xFF gives -1. The casts to uint8_t stop
// bytes from 0x80 up from spreading their sign into the other half. An odd last byte, half a
// sample, is dropped.
std::vector<std::int16_t> PulseSink::recorded() const {
    const std::string bytes = read_file(dir_.path() / "recorded.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// The result is the squared magnitude, not scaled by length, so compare only recordings of similar
// length. At frequency = rate / 4, k is about 0: samples 1, 0, -1, 0 give 4, while 1, 1, 1, 1 give
// 0.
double tone_energy(const std::vector<std::int16_t>& samples, double frequency, int rate) {
    const double k = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (std::int16_t v : samples) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

}  // namespace quorv::testpeers

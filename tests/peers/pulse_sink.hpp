// Test peer: a PulseAudio daemon of the test's own (its own runtime folder, home and socket; no
// default configuration, never exits when idle) with one null sink, whose monitor parec records:
// what a client plays to the server's default sink can be read back as samples.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// Why a PulseAudio peer cannot run here ("" when it can).
std::string pulse_sink_skip_reason();

class PulseSink {
  public:
    // The monitor's recording: mono, signed 16-bit, this many samples a second.
    static constexpr int kRecordRate = 8000;

    PulseSink();
    ~PulseSink();
    PulseSink(const PulseSink&) = delete;
    PulseSink& operator=(const PulseSink&) = delete;

    bool ready() const { return ready_; }
    // The server's address in PULSE_SERVER's form ("unix:<socket>").
    std::string server() const { return "unix:" + socket_.string(); }
    std::string log() const;

    // Records the null sink's monitor from now on, until stop_recording (a new start begins anew).
    void start_recording();
    void stop_recording();
    // The samples recorded so far.
    std::vector<std::int16_t> recorded() const;

  private:
    TempDir dir_{"quorv-pulse"};
    std::filesystem::path socket_;
    Child daemon_;
    Child parec_;
    bool ready_ = false;
};

// The energy of `samples` (taken `rate` times a second) at `frequency` (Goertzel's filter).
double tone_energy(const std::vector<std::int16_t>& samples, double frequency, int rate);

}  // namespace quorv::testpeers

// Turns terminal output into the printable text a session log keeps: a VT500-series
// escape-sequence parser (the DEC ANSI parser state machine) over incrementally decoded UTF-8.
// Printable characters, TAB, LF and CR pass; every other control and every escape, control,
// OSC, DCS, SOS, PM and APC sequence is dropped. Its state carries over between chunks, so a
// sequence or a character split between two chunks is handled as a whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorv::ssh::session_log {

class PrintableFilter {
  public:
    // What `chunk` leaves, in UTF-8 (invalid input as U+FFFD); may be empty.
    std::string feed(std::span<const std::uint8_t> chunk);
    std::string feed(std::string_view chunk) {
        return feed(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    }

  private:
    enum class State : std::uint8_t {
        ground,
        escape,
        escape_intermediate,
        csi_entry,
        csi_param,
        csi_intermediate,
        csi_ignore,
        dcs_entry,
        dcs_param,
        dcs_intermediate,
        dcs_passthrough,
        dcs_ignore,
        osc_string,
        sos_pm_apc_string,
    };

    void on_code_point(char32_t c, std::string& out);

    State state_ = State::ground;
    // The UTF-8 character being decoded: code point so far, bytes still needed, smallest legal value.
    char32_t partial_ = 0;
    int needed_ = 0;
    std::uint8_t second_min_ = 0x80;
    std::uint8_t second_max_ = 0xBF;
    int seen_ = 0;
};

}  // namespace quorv::ssh::session_log

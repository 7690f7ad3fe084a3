#include "ssh/session_log/printable_filter.hpp"

#include "text/utf8.hpp"

namespace quorv::ssh::session_log {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in(char32_t c, char32_t lo, char32_t hi) {
    return c >= lo && c <= hi;
}

}  // namespace

std::string PrintableFilter::feed(std::span<const std::uint8_t> chunk) {
    std::string out;
    for (std::size_t i = 0; i < chunk.size();) {
        std::uint8_t b = chunk[i];
        if (needed_ > 0) {
            std::uint8_t lo = seen_ == 0 ? second_min_ : 0x80;
            std::uint8_t hi = seen_ == 0 ? second_max_ : 0xBF;
            if (b < lo || b > hi) {
                // A cut-off sequence: one replacement, and the byte starts afresh.
                needed_ = 0;
                on_code_point(kReplacement, out);
                continue;
            }
            partial_ = (partial_ << 6) | (b & 0x3F);
            ++seen_;
            ++i;
            if (--needed_ == 0) on_code_point(partial_, out);
            continue;
        }
        ++i;
        if (b < 0x80) {
            on_code_point(b, out);
        } else if (in(b, 0xC2, 0xDF)) {
            partial_ = b & 0x1F, needed_ = 1, seen_ = 0, second_min_ = 0x80, second_max_ = 0xBF;
        } else if (in(b, 0xE0, 0xEF)) {
            partial_ = b & 0x0F, needed_ = 2, seen_ = 0;
            second_min_ = b == 0xE0 ? 0xA0 : 0x80;
            second_max_ = b == 0xED ? 0x9F : 0xBF;
        } else if (in(b, 0xF0, 0xF4)) {
            partial_ = b & 0x07, needed_ = 3, seen_ = 0;
            second_min_ = b == 0xF0 ? 0x90 : 0x80;
            second_max_ = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            on_code_point(kReplacement, out);
        }
    }
    return out;
}

void PrintableFilter::on_code_point(char32_t c, std::string& out) {
    // Transitions from anywhere.
    if (c == 0x18 || c == 0x1A || (in(c, 0x80, 0x8F) || in(c, 0x91, 0x97) || c == 0x99 || c == 0x9A)) {
        state_ = State::ground;
        return;
    }
    if (c == 0x9C) {
        state_ = State::ground;
        return;
    }
    if (c == 0x1B) {
        state_ = State::escape;
        return;
    }
    if (c == 0x90) {
        state_ = State::dcs_entry;
        return;
    }
    if (c == 0x9B) {
        state_ = State::csi_entry;
        return;
    }
    if (c == 0x9D) {
        state_ = State::osc_string;
        return;
    }
    if (c == 0x98 || c == 0x9E || c == 0x9F) {
        state_ = State::sos_pm_apc_string;
        return;
    }

    switch (state_) {
        case State::ground:
            if (c == 0x09 || c == 0x0A || c == 0x0D || in(c, 0x20, 0x7E) || c >= 0xA0)
                text::append_utf8(out, c);
            return;
        case State::escape:
            if (in(c, 0x20, 0x2F))
                state_ = State::escape_intermediate;
            else if (c == 0x5B)
                state_ = State::csi_entry;
            else if (c == 0x5D)
                state_ = State::osc_string;
            else if (c == 0x50)
                state_ = State::dcs_entry;
            else if (c == 0x58 || c == 0x5E || c == 0x5F)
                state_ = State::sos_pm_apc_string;
            else if (in(c, 0x30, 0x7E))
                state_ = State::ground;
            return;
        case State::escape_intermediate:
            if (in(c, 0x30, 0x7E)) state_ = State::ground;
            return;
        case State::csi_entry:
        case State::csi_param:
            if (in(c, 0x40, 0x7E))
                state_ = State::ground;
            else if (in(c, 0x20, 0x2F))
                state_ = State::csi_intermediate;
            else if (c == 0x3A || (state_ == State::csi_param && in(c, 0x3C, 0x3F)))
                state_ = State::csi_ignore;
            else if (in(c, 0x30, 0x3F))
                state_ = State::csi_param;
            return;
        case State::csi_intermediate:
            if (in(c, 0x40, 0x7E))
                state_ = State::ground;
            else if (in(c, 0x30, 0x3F))
                state_ = State::csi_ignore;
            return;
        case State::csi_ignore:
            if (in(c, 0x40, 0x7E)) state_ = State::ground;
            return;
        case State::dcs_entry:
        case State::dcs_param:
            if (in(c, 0x40, 0x7E))
                state_ = State::dcs_passthrough;
            else if (in(c, 0x20, 0x2F))
                state_ = State::dcs_intermediate;
            else if (c == 0x3A || (state_ == State::dcs_param && in(c, 0x3C, 0x3F)))
                state_ = State::dcs_ignore;
            else if (in(c, 0x30, 0x3F))
                state_ = State::dcs_param;
            return;
        case State::dcs_intermediate:
            if (in(c, 0x40, 0x7E))
                state_ = State::dcs_passthrough;
            else if (in(c, 0x30, 0x3F))
                state_ = State::dcs_ignore;
            return;
        case State::dcs_passthrough:
        case State::dcs_ignore:
        case State::sos_pm_apc_string:
            return;  // ended by ST (ESC \ or U+009C), CAN or SUB
        case State::osc_string:
            if (c == 0x07) state_ = State::ground;  // xterm ends OSC with BEL too
            return;
    }
}

}  // namespace quorv::ssh::session_log

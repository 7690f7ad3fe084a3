// The outcome of one decoder call over the bytes received so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace quorv::vnc::rfb {

struct DecodeStep {
    enum class Kind { need_more, done, failed };
    Kind kind = Kind::need_more;
    // need_more: bytes taken for good (the caller drops them) and bytes still wanted after them;
    // done: bytes taken.
    std::size_t consumed = 0;
    std::size_t need = 0;
    std::string error;  // failed: the client's text

    static DecodeStep more(std::size_t consumed, std::size_t need) {
        return {Kind::need_more, consumed, need, {}};
    }
    static DecodeStep finished(std::size_t consumed) { return {Kind::done, consumed, 0, {}}; }
    static DecodeStep fail(std::string text) { return {Kind::failed, 0, 0, std::move(text)}; }
};

// A rectangle of the desktop.
struct RectArea {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
};

}  // namespace quorv::vnc::rfb

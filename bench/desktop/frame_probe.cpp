/*
 * Takes the desktop messages a session would send to its viewer and reads the benchmark stamps out
 * of them. send_frame steps through the tagged parts, take_rows copies the pixels that fall in the
 * stamp area onto a canvas, and both stamps are then read from it. The canvas lasts from message
 * to message, so a stamp may be built up from partial updates. Each message is also logged for
 * sent_between, under sent_mutex_.
 */
#include "frame_probe.hpp"

#include <algorithm>
#include <cstring>

#include "frames/encoder.hpp"
#include "stamp.h"

namespace quorv::bench::desktop {

namespace {

// Low byte first: 0x34 0x12 gives 0x1234. The caller has to make sure both bytes exist.
std::uint16_t u16_at(std::span<const std::uint8_t> m, std::size_t at) {
    return static_cast<std::uint16_t>(m[at] | (m[at + 1] << 8));
}

}  // namespace

void FrameProbe::take_rows(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                           std::span<const std::uint8_t> rows) {
    const int x0 = std::max<int>(left, STAMP_LEFT);
    const int x1 = std::min<int>(left + width, STAMP_LEFT + STAMP_WIDTH);
    const int y0 = std::max<int>(top, STAMP_TOP);
    const int y1 = std::min<int>(top + height, STAMP_TOP + STAMP_AREA_HEIGHT);
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y) {
        // Rows are packed at the rectangle's own width, 4 bytes a pixel: 3 rows down and 5 pixels
        // in, at width 100, is pixel 305, byte 1220.
        const std::uint8_t* from =
            rows.data() + (static_cast<std::size_t>(y - top) * width + (x0 - left)) * 4;
        std::uint8_t* to =
            canvas_.data() + (static_cast<std::size_t>(y - STAMP_TOP) * STAMP_WIDTH + (x0 - STAMP_LEFT)) * 4;
        std::memcpy(to, from, static_cast<std::size_t>(x1 - x0) * 4);
    }
}

frames::FrameSend FrameProbe::send_frame(std::vector<std::uint8_t> message) {
    // Taken before the parsing, so that its cost does not count as arrival delay.
    const std::uint64_t now = stamp_now_us();
    if (canvas_.empty()) canvas_.assign(static_cast<std::size_t>(STAMP_WIDTH) * STAMP_AREA_HEIGHT * 4, 0);
    const std::span<const std::uint8_t> m(message);
    bool whole = false;
    for (std::size_t at = 0; at < m.size();) {
        const auto tag = static_cast<frames::FrameTag>(m[at]);
        if (tag == frames::FrameTag::pointer_image) {
            if (at + frames::kPointerHeaderBytes > m.size()) break;
            // An image that claims more bytes than are left just ends the loop.
            at += frames::kPointerHeaderBytes + std::size_t{u16_at(m, at + 1)} * u16_at(m, at + 3) * 4;
        } else if (tag == frames::FrameTag::pointer_hidden || tag == frames::FrameTag::pointer_default) {
            at += 1;
        } else if (tag == frames::FrameTag::pointer_position) {
            at += frames::kPointerPositionBytes;
        } else if (tag == frames::FrameTag::region || tag == frames::FrameTag::whole_desktop) {
            if (at + frames::kRectHeaderBytes > m.size()) break;
            const auto left = u16_at(m, at + 1), top = u16_at(m, at + 3);
            const auto width = u16_at(m, at + 5), height = u16_at(m, at + 7);
            const std::size_t size = std::size_t{width} * height * 4;
            // Checked before subspan, which must not reach past the message.
            if (at + frames::kRectHeaderBytes + size > m.size()) break;
            take_rows(left, top, width, height, m.subspan(at + frames::kRectHeaderBytes, size));
            if (tag == frames::FrameTag::whole_desktop) {
                whole = true;
                // The first value goes in the upper 16 bits: 1920 and 1080 pack to 125830200.
                whole_size_ = (std::uint32_t{u16_at(m, at + 9)} << 16) | u16_at(m, at + 11);
            }
            at += frames::kRectHeaderBytes + size;
        } else {
            // An unknown tag has no known length to step over, so the rest is skipped; the stamps
            // are still read and the message still counted.
            break;
        }
    }
    std::uint32_t frame = 0;
    std::uint64_t micros = 0;
    const std::size_t stride = static_cast<std::size_t>(STAMP_WIDTH) * 4;
    if (stamp_read(canvas_.data(), stride, 4, 0, 1, 2, &frame, &micros)) tally_.arrived(frame, micros, now);
    if (stamp_read(canvas_.data() + stride * (ECHO_TOP - STAMP_TOP), stride, 4, 0, 1, 2, &frame, &micros))
        echo_tally_.arrived(frame, micros, now);
    // Zero means none yet, so later whole pictures leave the first instant alone.
    if (whole && first_whole_.load() == 0) first_whole_ = now;
    messages_.fetch_add(1);
    bytes_.fetch_add(message.size());
    {
        std::lock_guard lock(sent_mutex_);
        sent_.push_back({now, message.size()});
    }
    // Called last and outside the lock, when the tallies and the log already include this message.
    if (acknowledge_) acknowledge_();
    return frames::FrameSend::sent;
}

// The end is exclusive, so a message on the border of two adjoining windows counts once.
std::pair<std::uint64_t, std::uint64_t> FrameProbe::sent_between(std::uint64_t from_us,
                                                                 std::uint64_t to_us) const {
    std::lock_guard lock(sent_mutex_);
    std::uint64_t messages = 0, bytes = 0;
    for (const auto& s : sent_)
        if (s.at_us >= from_us && s.at_us < to_us) {
            ++messages;
            bytes += s.bytes;
        }
    return {messages, bytes};
}

}  // namespace quorv::bench::desktop

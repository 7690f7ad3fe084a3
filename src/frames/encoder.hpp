// The frame message that carries desktop changes to the page, and its encoder.
//
// A message is the concatenation of zero or more records. Every integer is a u16, little endian;
// pixel bytes are red, green, blue, alpha (255 for desktop pixels).
//
//   tag 4  pointer image     width, height, hotspot x, hotspot y, then width*height*4 bytes
//   tag 5  pointer hidden    (nothing)
//   tag 6  default pointer   (nothing)
//   tag 3  pointer position  x, y
//   tag 2  whole desktop     0, 0, width, height, desktop width, desktop height, then rows
//   tag 1  region            left, top, width, height, desktop width, desktop height, then rows
//
// Order in one message: at most one of tags 4/5/6 first; then at most one tag 3; then one tag 2 or
// any number of tag 1. Rows are top row first, each width*4 bytes. A whole desktop larger than
// kFirstPieceRowBytes goes as a tag 2 of its top rows, and the rest as tag 1 regions in the
// messages that follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/frame_state.hpp"

namespace quorv::frames {

enum class FrameTag : std::uint8_t {
    region = 1,
    whole_desktop = 2,
    pointer_position = 3,
    pointer_image = 4,
    pointer_hidden = 5,
    pointer_default = 6,
};

// Bytes of a region or whole-desktop record before its rows (tag included).
inline constexpr std::size_t kRectHeaderBytes = 13;
// Bytes of a pointer image record before its pixels (tag included).
inline constexpr std::size_t kPointerHeaderBytes = 9;
inline constexpr std::size_t kPointerPositionBytes = 5;

// The most bytes of desktop rows one message carries. A larger area goes in pieces, whole rows each,
// one message after another: what the page is sent for other work (command answers, events) is
// written between them instead of waiting behind one message of the whole desktop. The rows that
// did not fit stay pending as a changed area for the next message.
inline constexpr std::size_t kMaxMessageRowBytes = 8 * 1024 * 1024;
// The most bytes of rows in the first piece of a change (a message that does not go on from where
// the one before stopped): the page draws the top of a changed desktop while the rows below are
// still on their way, instead of only once all of a 1080p desktop's 8 MB have arrived; the pieces
// after it are of kMaxMessageRowBytes, so a large desktop costs few acknowledgements.
inline constexpr std::size_t kFirstPieceRowBytes = 1024 * 1024;
// More than this many dirty rectangles are always sent as their bounding box.
inline constexpr std::size_t kMaxSeparateRects = 8;

// The region records a message carries for `dirty` (empty list: none; one: itself; more: each one
// in order, or only their bounding box when there are more than kMaxSeparateRects or when three
// times the sum of their areas is at least twice the box's area).
std::vector<DirtyRect> choose_regions(std::span<const DirtyRect> dirty);

// Builds one message from `state` and resets what it sent (the same as state.encode_frame_message()).
std::vector<std::uint8_t> encode_frame_message(FrameState& state);

// One record of a message, as the page reads it (used by tests and tools).
struct FrameRecord {
    FrameTag tag{};
    std::uint16_t x = 0;  // left, pointer hotspot x, or pointer position x
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t desktop_width = 0;
    std::uint16_t desktop_height = 0;
    std::vector<std::uint8_t> pixels;  // rows of region/whole-desktop records, pointer image pixels
};

struct ReadFrames {
    std::vector<FrameRecord> records;
    bool complete = true;  // false when reading stopped at an unknown tag, a short record or a zero size
};

// Reads a message the way the page does: stops at an unknown tag, a truncated record, or a region,
// whole-desktop or pointer image record with a zero width or height.
ReadFrames read_frame_message(std::span<const std::uint8_t> message);

}  // namespace quorv::frames

/*
 * Applies remote desktop updates to one buffer of red, green, blue, 255 pixels and notes what the
 * next frame message has to carry. A pixel update is checked against the current size, written
 * into pixels_, recorded by mark_dirty and stamped by touch, in that order. The desktop starts at
 * 0 x 0, where no area fits, so resize_frame_buffer has to come first; put_update_pixels calls it
 * itself. Pointer changes bypass the buffer and keep just the newest value. pace_frames reads
 * pending() and the two instants set by touch to decide when a message is encoded.
 */
#include "frames/frame_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "logging/log.hpp"

namespace quorv::frames {

namespace {

constexpr std::string_view kTarget = "quorv_lib::rdp";
// A pointer image larger than this on either side is not shown (the page's cursors are far smaller);
// the default pointer stands in, so a server cannot make the encoder pad gigabytes of zeros.
constexpr std::uint16_t kMaxPointerSide = 1024;

// Doubled braces are fmt's escape for a literal one.
std::string rect_text(const DirtyRect& r) {
    return fmt::format("DirtyRect {{ left: {}, top: {}, right: {}, bottom: {} }}", r.left, r.top, r.right,
                       r.bottom);
}

// `count` pixels of 4 bytes from `in` to `out`, the fourth byte of each made 255, in one pass.
void copy_opaque(std::uint8_t* out, const std::uint8_t* in, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i < count; ++i) {
            // memcpy instead of a pointer cast, since neither side need be aligned for 32-bit
            // words. On a little-endian machine the pixel's fourth byte is the word's top byte,
            // hence the mask.
            std::uint32_t v = 0;
            std::memcpy(&v, in + i * 4, 4);
            v |= 0xFF000000U;
            std::memcpy(out + i * 4, &v, 4);
        }
    } else {
        std::memcpy(out, in, count * 4);
        for (std::size_t i = 3; i < count * 4; i += 4) out[i] = 255;
    }
}

// `count` pixels of 3 bytes from `in` to 4 bytes at `out`, the fourth 255: each but the last is one
// four-byte load (its fourth byte the next pixel's first), an OR and a store.
void widen_opaque(std::uint8_t* out, const std::uint8_t* in, std::size_t count) {
    // Without this, count - 1 below would wrap.
    if (count == 0) return;
    constexpr std::uint32_t opaque = std::endian::native == std::endian::little ? 0xFF000000U : 0x000000FFU;
    // Stops one pixel early, because a four-byte load at the last pixel would read past the input:
    // with count 2 there are 6 bytes, pixel 0 loads bytes 0 to 3, and pixel 1 (bytes 3 to 5) is
    // copied byte by byte.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, in + i * 3, 4);
        v |= opaque;
        std::memcpy(out + i * 4, &v, 4);
    }
    const std::size_t last = count - 1;
    out[last * 4] = in[last * 3];
    out[last * 4 + 1] = in[last * 3 + 1];
    out[last * 4 + 2] = in[last * 3 + 2];
    out[last * 4 + 3] = 255;
}

// Shifts act on the value, not on its bytes in memory, so this holds for either byte order.
// Returns the place of the next pixel.
std::uint8_t* put_rgba(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
    out[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(v & 0xFF);
    out[3] = 255;
    return out + 4;
}

// Values 0x00RRGGBB to red, green, blue, 255 at `out`. On a little-endian machine that pixel is the
// word 0xFFBBGGRR: red and blue trade places, four pixels at a time (an RDP session's whole desktop
// comes through here after every batch).
void put_rgba_row(std::span<const std::uint32_t> values, std::uint8_t* out) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= values.size(); i += 4, out += 16) {
            std::uint32_t words[4];
            std::memcpy(words, values.data() + i, sizeof words);
            // For example 0x00112233 becomes 0xFF332211, stored as the bytes 11 22 33 FF.
            for (std::uint32_t& v : words)
                v = 0xFF000000U | ((v & 0xFFU) << 16) | (v & 0xFF00U) | ((v >> 16) & 0xFFU);
            std::memcpy(out, words, sizeof words);
        }
    }
    // The last one to three pixels, or the whole row on a big-endian machine.
    for (; i < values.size(); ++i) out = put_rgba(out, values[i]);
}

Error frame_error(FrameError code, std::string message) {
    return make_error(ErrorKind{Errc::unavailable, kFramesDomain, static_cast<int>(code)},
                      std::move(message));
}

}  // namespace

FrameState::FrameState(const runtime::Clock& clock) : clock_(&clock) {}

// first_unsent_ keeps the earliest change not yet sent while last_change_ moves with each call.
// The pacing rule waits for quiet after the last one but measures its upper limit from the first,
// so a steady stream of updates cannot postpone a message without end.
void FrameState::touch() {
    const auto now = clock_->steady_now();
    if (!first_unsent_) first_unsent_ = now;
    last_change_ = now;
}

void FrameState::mark_dirty(DirtyRect rect) {
    // While a full refresh is pending the list does not grow, however many updates arrive.
    if (!full_refresh_) dirty_.push_back(rect);
}

Status FrameState::resize_frame_buffer(std::uint16_t width, std::uint16_t height) {
    if (width == width_ && height == height_) return ok_status();
    QLOG_INFO(kTarget, "remote desktop is now {}x{}", width, height);
    // In 64 bits, because two 16-bit sides would be multiplied as int, and 65535 x 65535 does not
    // fit a 32-bit one.
    const std::uint64_t count = std::uint64_t{width} * height;
    Status result;
    // Filled apart from pixels_, so that a refused or failed allocation leaves it empty and both
    // outcomes share the reset below.
    std::vector<std::uint8_t> fresh;
    if (count > kMaxDesktopPixels) {
        result = frame_error(
            FrameError::desktop_too_large,
            fmt::format("A remote desktop of {}x{} pixels is larger than Quorv can show.", width, height));
    } else {
        try {
            fresh.resize(static_cast<std::size_t>(count) * 4);
        } catch (const std::bad_alloc&) {
            result =
                frame_error(FrameError::out_of_memory,
                            fmt::format("There is not enough memory for a remote desktop of {}x{} pixels.",
                                        width, height));
        }
    }
    if (result) {
        for (std::size_t i = 3; i < fresh.size(); i += 4) fresh[i] = 255;
        width_ = width;
        height_ = height;
    } else {
        // 0 x 0 matches the empty buffer, so later areas are refused instead of written out of
        // bounds. Asking for the same size again is then a new attempt.
        width_ = 0;
        height_ = 0;
    }
    pixels_ = std::move(fresh);
    full_refresh_ = true;
    // The recorded areas and the resume row belong to the old size and may lie outside the new
    // one.
    dirty_.clear();
    resume_row_ = 0;
    touch();
    return result;
}

Status FrameState::put_update_pixels(std::span<const std::uint32_t> pixels, std::uint16_t desktop_width,
                                     std::uint16_t desktop_height, DirtyRect rect) {
    if (auto resized = resize_frame_buffer(desktop_width, desktop_height); !resized) return resized;
    // Edges are inclusive, so right must stay below the width. A left beyond right would make the
    // unsigned column count wrap.
    if (rect.right >= width_ || rect.bottom >= height_ || rect.left > rect.right || rect.top > rect.bottom) {
        QLOG_DEBUG(kTarget, "RDP: update region {} outside a {}x{} desktop", rect_text(rect), width_,
                   height_);
        return ok_status();
    }
    const std::size_t columns = std::size_t{rect.right} - rect.left + 1;
    std::size_t next = 0;
    // Short data ends the copy early: 10 pixels for 4 columns by 3 rows give rows of 4, 4 and 2.
    // The whole rectangle is still marked dirty, and surplus pixels are ignored.
    for (std::size_t row = rect.top; row <= rect.bottom && next < pixels.size(); ++row) {
        const std::size_t take = std::min(columns, pixels.size() - next);
        put_rgba_row(pixels.subspan(next, take), pixels_.data() + (row * width_ + rect.left) * 4);
        next += take;
    }
    mark_dirty(rect);
    touch();
    return ok_status();
}

std::optional<DirtyRect> FrameState::checked_rect(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                                  std::uint16_t height) const {
    if (width == 0 || height == 0) return std::nullopt;
    // Worked out in 32 bits and narrowed only after the check: x 65535 with width 2 gives right
    // 65536, which 16 bits would turn into 0 and let pass.
    const std::uint32_t right = std::uint32_t{x} + width - 1;
    const std::uint32_t bottom = std::uint32_t{y} + height - 1;
    if (right < width_ && bottom < height_) {
        return DirtyRect{x, y, static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(bottom)};
    }
    QLOG_DEBUG(kTarget, "remote update {},{} {}x{} outside a {}x{} desktop", x, y, width, height, width_,
               height_);
    return std::nullopt;
}

void FrameState::chunk_frame_rows(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                                  std::span<const std::uint8_t> bytes) {
    const auto rect = checked_rect(x, y, width, height);
    if (!rect) return;
    const std::size_t row_bytes = std::size_t{width} * 4;
    // The area already fits the desktop, so this product is at most kMaxDesktopPixels x 4 and
    // cannot overflow. Checking it before the loop means a short update writes nothing at all.
    if (bytes.size() < row_bytes * height) {
        QLOG_DEBUG(kTarget, "remote update {},{} {}x{} is short of pixels", x, y, width, height);
        return;
    }
    const std::uint8_t* in = bytes.data();
    for (std::size_t row = y; row < std::size_t{y} + height; ++row, in += row_bytes) {
        std::uint8_t* out = pixels_.data() + (row * width_ + x) * 4;
        copy_opaque(out, in, width);
    }
    mark_dirty(*rect);
    touch();
}

void FrameState::chunk_frame_rows_rgb(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                      std::uint16_t height, std::span<const std::uint8_t> bytes) {
    const auto rect = checked_rect(x, y, width, height);
    if (!rect) return;
    const std::size_t row_bytes = std::size_t{width} * 3;
    if (bytes.size() < row_bytes * height) {
        QLOG_DEBUG(kTarget, "remote update {},{} {}x{} is short of pixels", x, y, width, height);
        return;
    }
    const std::uint8_t* in = bytes.data();
    for (std::size_t row = y; row < std::size_t{y} + height; ++row, in += row_bytes)
        widen_opaque(pixels_.data() + (row * width_ + x) * 4, in, width);
    mark_dirty(*rect);
    touch();
}

void FrameState::copy_frame_rows(std::uint16_t dest_x, std::uint16_t dest_y, std::uint16_t src_x,
                                 std::uint16_t src_y, std::uint16_t width, std::uint16_t height) {
    const auto dest = checked_rect(dest_x, dest_y, width, height);
    const auto src = checked_rect(src_x, src_y, width, height);
    if (!dest || !src) return;
    const std::size_t row_bytes = std::size_t{width} * 4;
    auto move_row = [&](std::size_t r) {
        std::uint8_t* base = pixels_.data();
        std::memmove(base + ((dest_y + r) * width_ + dest_x) * 4, base + ((src_y + r) * width_ + src_x) * 4,
                     row_bytes);
    };
    // Rows move in the order that reads each source row before it is overwritten. Moving 3 rows
    // from row 0 to row 1 goes 2 to 3, 1 to 2, 0 to 1; top down, row 0 would be repeated. Overlap
    // within one row is left to memmove.
    if (src_y < dest_y) {
        for (std::size_t r = height; r-- > 0;) move_row(r);
    } else {
        for (std::size_t r = 0; r < height; ++r) move_row(r);
    }
    mark_dirty(*dest);
    touch();
}

void FrameState::set_pointer_shape(PointerShape shape) {
    if (const auto* image = std::get_if<std::shared_ptr<const PointerImage>>(&shape)) {
        // A null image pointer is replaced here, so the later branches can dereference it.
        if (!*image) {
            shape = PointerDefault{};
        } else if ((*image)->width == 0 || (*image)->height == 0) {
            // The page stops reading a message at a record with no area; nothing is shown instead.
            shape = PointerHidden{};
        } else if ((*image)->width > kMaxPointerSide || (*image)->height > kMaxPointerSide) {
            QLOG_DEBUG(kTarget, "pointer image of {}x{} is too large to show; default pointer instead",
                       (*image)->width, (*image)->height);
            // This assignment destroys the pointer that `image` refers to, so the log line has to
            // read the sizes first.
            shape = PointerDefault{};
        }
    }
    pointer_shape_ = std::move(shape);
    touch();
}

void FrameState::set_pointer_position(std::uint16_t x, std::uint16_t y) {
    pointer_position_ = PointerPosition{x, y};
    touch();
}

void FrameState::request_full_refresh() {
    full_refresh_ = true;
    touch();
}

// pace_frames answers idle when this is false, whatever the change instants say.
bool FrameState::pending() const {
    return full_refresh_ || !dirty_.empty() || pointer_position_.has_value() || pointer_shape_.has_value();
}

}  // namespace quorv::frames

// The back end's copy of one remote desktop (RDP or VNC): its pixels, the areas changed since the
// last frame message, the pending pointer shape and position, and the change instants that the
// pacing rule reads. Owned by the one task that feeds it; not thread-safe, never blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "runtime/clock.hpp"

namespace quorv::frames {

// An area of the desktop; all four edges inclusive (a 1 x 1 area has left == right).
struct DirtyRect {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t right = 0;
    std::uint16_t bottom = 0;

    bool operator==(const DirtyRect&) const = default;
};

// A pointer image as the session driver made it: red, green, blue, alpha per pixel, row-major.
// `pixels` may be shorter or longer than width x height x 4; the encoder pads or cuts.
struct PointerImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t hotspot_x = 0;
    std::uint16_t hotspot_y = 0;
    std::vector<std::uint8_t> pixels;
};

struct PointerHidden {
    bool operator==(const PointerHidden&) const = default;
};
struct PointerDefault {
    bool operator==(const PointerDefault&) const = default;
};
using PointerShape = std::variant<std::shared_ptr<const PointerImage>, PointerHidden, PointerDefault>;

struct PointerPosition {
    std::uint16_t x = 0;
    std::uint16_t y = 0;

    bool operator==(const PointerPosition&) const = default;
};

// The largest desktop whose buffer is ever allocated (pixels, each side at most 65535): 16384 x 16384.
// A larger size is refused with an error, so a server cannot make the process allocate 16 GiB.
inline constexpr std::uint64_t kMaxDesktopPixels = 16384ull * 16384ull;

// The error domain of `resize_frame_buffer` failures (ErrorKind::domain).
inline constexpr std::string_view kFramesDomain = "frames";
enum class FrameError : int { desktop_too_large = 1, out_of_memory = 2 };

class FrameState {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Empty: 0 x 0, no pixels, nothing pending. `clock` must outlive the state.
    explicit FrameState(const runtime::Clock& clock = runtime::system_clock());

    // Sets a new desktop size. The same size changes nothing. Otherwise logs "remote desktop is now
    // WxH", makes every pixel opaque black, asks for a full refresh, clears the dirty list, touches.
    // Fails (and leaves a 0 x 0 desktop with a full refresh pending) when the buffer is larger than
    // kMaxDesktopPixels or cannot be allocated.
    Status resize_frame_buffer(std::uint16_t width, std::uint16_t height);

    // An RDP graphics update: values 0x00RRGGBB (top byte ignored) filling `rect` row by row for a
    // desktop of `desktop_width` x `desktop_height` (resized first when that differs). A rectangle
    // outside the desktop is dropped with a debug line. Fails only when the resize fails.
    Status put_update_pixels(std::span<const std::uint32_t> pixels, std::uint16_t desktop_width,
                             std::uint16_t desktop_height, DirtyRect rect);

    // Raw rows of 4-byte pixels (red, green, blue, any) for the area x, y, width x height, stride
    // width x 4. Dropped (debug line) when outside the desktop or short of bytes; empty areas silently.
    void chunk_frame_rows(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                          std::span<const std::uint8_t> bytes);
    // The same for rows of 3-byte pixels (red, green, blue), stride width x 3: each is widened to
    // four bytes on its way into the frame buffer.
    void chunk_frame_rows_rgb(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                              std::span<const std::uint8_t> bytes);

    // Copies an area of the desktop to another place in it; overlapping areas copy correctly.
    void copy_frame_rows(std::uint16_t dest_x, std::uint16_t dest_y, std::uint16_t src_x, std::uint16_t src_y,
                         std::uint16_t width, std::uint16_t height);

    // Replaces the pending pointer shape (the only one sent with the next message). An image with
    // no width or height is taken as hidden, one larger than 1024 on a side as the default pointer.
    void set_pointer_shape(PointerShape shape);
    // Replaces the pending pointer position.
    void set_pointer_position(std::uint16_t x, std::uint16_t y);
    // The next message carries the whole desktop.
    void request_full_refresh();

    // Something to send: a full refresh, a dirty area, a pointer position or a pointer shape.
    bool pending() const;

    // The bytes of one frame message (see encoder.hpp for the layout); resets what it sent and
    // clears the first-unsent-change instant. Never fails; may be empty.
    std::vector<std::uint8_t> encode_frame_message();

    // Read access (tests, the pacing rule, the encoder).
    std::uint16_t width() const { return width_; }
    std::uint16_t height() const { return height_; }
    // width x height x 4 bytes, red, green, blue, 255, rows top to bottom.
    std::span<const std::uint8_t> pixels() const { return pixels_; }
    const std::vector<DirtyRect>& dirty() const { return dirty_; }
    bool full_refresh() const { return full_refresh_; }
    const std::optional<PointerShape>& pointer_shape() const { return pointer_shape_; }
    const std::optional<PointerPosition>& pointer_position() const { return pointer_position_; }
    std::optional<TimePoint> first_unsent_change() const { return first_unsent_; }
    std::optional<TimePoint> last_change() const { return last_change_; }

  private:
    // The rectangle x, y, width x height when it lies inside the desktop; none (debug line) else.
    std::optional<DirtyRect> checked_rect(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                          std::uint16_t height) const;
    void mark_dirty(DirtyRect rect);
    void touch();

    const runtime::Clock* clock_;
    std::optional<PointerShape> pointer_shape_;
    std::vector<std::uint8_t> pixels_;
    std::vector<DirtyRect> dirty_;
    std::optional<TimePoint> first_unsent_;
    std::optional<TimePoint> last_change_;
    std::optional<PointerPosition> pointer_position_;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
    bool full_refresh_ = false;
    // The first row a message had no room for (0: none): the next message starts there.
    std::uint16_t resume_row_ = 0;
};

}  // namespace quorv::frames

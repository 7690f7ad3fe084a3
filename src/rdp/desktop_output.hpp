// The desktop image's way out of a running session: after each batch of the server's output, the
// decoded image goes to the application either whole (`FullImage`, full-image mode) or as the
// rectangles that changed (`RegionUpdate`, region mode). Pure logic over a view of the image, the
// rectangles the drawing code reported and an event sink, so every case runs without a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "frames/frame_state.hpp"
#include "rdp/events.hpp"
#include "rdp/output_channel.hpp"

namespace quorv::rdp {

class ResizeQueue;

// A view of the decoded desktop: `height` rows of `width` 4-byte pixels, `stride` bytes apart, each
// pixel blue, green, red, unused (FreeRDP's BGRX32).
struct DesktopImageView {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;

    const std::uint8_t* row(std::uint32_t y) const { return pixels + static_cast<std::size_t>(y) * stride; }
};

// An inclusive rectangle of the desktop (a 1 x 1 area has left = right and top = bottom): the frame
// state's own, which is where every rectangle ends up.
using DesktopRect = frames::DirtyRect;

// The part of the area x, y, width x height (as the drawing code reports it, possibly reaching past
// the desktop) that lies inside a desktop_width x desktop_height desktop; none when nothing does.
std::optional<DesktopRect> clip_to_desktop(std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height, std::uint32_t desktop_width,
                                           std::uint32_t desktop_height);

// The pixels of one rectangle as 0x00RRGGBB, with the rectangle and the desktop size. Refuses a
// rectangle with right < left or bottom < top, one that does not lie inside the desktop, and an
// image view without pixels.
Result<output::RegionUpdate> copy_desktop_update(const DesktopImageView& image, DesktopRect rect);

// The whole desktop as one `FullImage`, written into `storage` (a spent image's pixels handed back
// by the reader, or empty): a buffer of the right size is only overwritten, never cleared or
// allocated again.
output::FullImage copy_full_image(const DesktopImageView& image, std::vector<std::uint32_t> storage = {});

// Why a batch ended the session: the stop signal came first, or a failure (the session's error).
struct DesktopOutputEnd {
    bool stopped = false;
    SessionError error;
};

// A batch with more rectangles than this goes out as their bounding box (the frame message's own
// rule): the output queue holds 16 events, and a batch of a few dozen tiles would fill it at once.
inline constexpr std::size_t kMaxRegionsPerBatch = 8;

class DesktopOutput {
  public:
    // Sends one event; the result says whether it was taken, cut off by the stop signal, refused
    // because nobody reads any more, or not taken for want of room (Full: never waits, so a queue
    // of regions never holds the session, and with it the user's input, back).
    using Sink = std::function<OutputSend(DriverOutputEvent)>;
    // A spent image's pixels to write the next whole image into (empty when there is none).
    using Storage = std::function<std::vector<std::uint32_t>()>;

    explicit DesktopOutput(bool region_updates) : region_updates_(region_updates) {}

    bool region_updates() const { return region_updates_; }

    // A rectangle the drawing code changed (the dirty list); taken at the next batch.
    void add_dirty(DesktopRect rect) { dirty_.push_back(rect); }
    // One graphics update of this batch, with the area it covers.
    void add_update(DesktopRect own) { updates_.push_back(own); }
    bool has_updates() const { return !updates_.empty(); }
    // A completed reactivation: the next update sends the whole desktop again.
    void reactivated() { last_sent_size_ = {0, 0}; }

    // Regions were not taken (no room): the whole desktop goes out as soon as there is room.
    bool behind() const { return behind_; }

    // Handles the batch's graphics updates and starts the next batch. In region mode a whole-desktop
    // update (the first one, or one after the image's size changed) confirms the in-flight resize
    // request of `resize`. A region the sink had no room for is not sent again: the rest of the
    // batch is dropped and the next batch (with or without updates of its own) sends the whole
    // desktop, so a reader that fell behind never keeps a stale picture.
    std::optional<DesktopOutputEnd> finish_batch(const DesktopImageView& image, ResizeQueue& resize,
                                                 const Sink& sink, const Storage& storage = {});

  private:
    std::optional<DesktopOutputEnd> region_update(const DesktopImageView& image, DesktopRect own,
                                                  ResizeQueue& resize, const Sink& sink);
    std::optional<DesktopOutputEnd> send_region(output::RegionUpdate update, const Sink& sink);

    struct Size {
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        bool operator==(const Size&) const = default;
    };

    bool region_updates_;
    std::vector<DesktopRect> dirty_;
    std::vector<DesktopRect> updates_;
    std::vector<DesktopRect> taken_;
    bool region_pass_done_ = false;
    bool behind_ = false;
    Size last_sent_size_;
};

}  // namespace quorv::rdp

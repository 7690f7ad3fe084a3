#include "rdp/desktop_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "rdp/resize_queue.hpp"

namespace quorv::rdp {

namespace {

std::uint32_t packed(const std::uint8_t* px) {  // B, G, R, X
    return (static_cast<std::uint32_t>(px[2]) << 16) | (static_cast<std::uint32_t>(px[1]) << 8) | px[0];
}

// One row of BGRX pixels as 0x00RRGGBB. On a little-endian machine a BGRX pixel read as a word is
// already 0xXXRRGGBB, so the row is a copy with the top byte cleared, four pixels at a time (a whole
// desktop goes through here after every batch in full-image mode).
void copy_row(const std::uint8_t* source, std::uint32_t count, std::uint32_t* out) {
    std::uint32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= count; x += 4) {
            std::uint32_t words[4];
            std::memcpy(words, source + static_cast<std::size_t>(4) * x, sizeof words);
            for (std::uint32_t& word : words) word &= 0x00FFFFFFU;
            std::memcpy(out + x, words, sizeof words);
        }
    }
    for (; x < count; ++x) out[x] = packed(source + static_cast<std::size_t>(4) * x);
}

DesktopOutputEnd fatal(std::string context, std::string description) {
    return DesktopOutputEnd{false, SessionError{std::move(context), std::move(description), 0}};
}

std::optional<DesktopOutputEnd> sent(OutputSend result) {
    switch (result) {
        case OutputSend::Sent:
            return std::nullopt;
        case OutputSend::Cancelled:
            return DesktopOutputEnd{true, {}};
        case OutputSend::Closed:
        case OutputSend::Full:
            break;
    }
    return fatal("output_event_sender", "the application stopped listening");
}

}  // namespace

std::optional<DesktopRect> clip_to_desktop(std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height, std::uint32_t desktop_width,
                                           std::uint32_t desktop_height) {
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, desktop_width) - 1;
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, desktop_height) - 1;
    if (width <= 0 || height <= 0 || right < left || bottom < top) return std::nullopt;
    return DesktopRect{static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                       static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(bottom)};
}

Result<output::RegionUpdate> copy_desktop_update(const DesktopImageView& image, DesktopRect rect) {
    if (rect.right < rect.left || rect.bottom < rect.top)
        return make_error(Errc::invalid_argument, fmt::format("the update {},{} to {},{} has no area",
                                                              rect.left, rect.top, rect.right, rect.bottom));
    if (rect.right >= image.width || rect.bottom >= image.height)
        return make_error(Errc::invalid_argument,
                          fmt::format("the update {},{} to {},{} lies outside the {}x{} desktop", rect.left,
                                      rect.top, rect.right, rect.bottom, image.width, image.height));
    if (!image.pixels || image.stride < static_cast<std::size_t>(image.width) * 4)
        return make_error(Errc::invalid_argument, "the desktop image has no pixels");
    const std::uint32_t width = rect.right - rect.left + 1U;
    const std::uint32_t height = rect.bottom - rect.top + 1U;
    output::RegionUpdate update;
    try {
        update.pixels.resize(static_cast<std::size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return make_error(Errc::unspecified, "out of memory for a desktop update");
    }
    for (std::uint32_t y = 0; y < height; ++y)
        copy_row(image.row(rect.top + y) + static_cast<std::size_t>(4) * rect.left, width,
                 update.pixels.data() + static_cast<std::size_t>(y) * width);
    update.left = rect.left;
    update.top = rect.top;
    update.right = rect.right;
    update.bottom = rect.bottom;
    update.desktop_width = image.width;
    update.desktop_height = image.height;
    return update;
}

output::FullImage copy_full_image(const DesktopImageView& image, std::vector<std::uint32_t> storage) {
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    // A buffer left from a much larger desktop is not kept for a small one.
    if (storage.capacity() / 2 > count) storage = {};
    output::FullImage full{image.width, image.height, std::move(storage)};
    full.pixels.resize(count);
    for (std::uint32_t y = 0; y < image.height; ++y)
        copy_row(image.row(y), image.width, full.pixels.data() + static_cast<std::size_t>(y) * image.width);
    return full;
}

std::optional<DesktopOutputEnd> DesktopOutput::finish_batch(const DesktopImageView& image,
                                                            ResizeQueue& resize, const Sink& sink,
                                                            const Storage& storage) {
    // The batch start: the drawing code's rectangles are taken (and only read in region mode).
    taken_ = std::move(dirty_);
    dirty_.clear();
    region_pass_done_ = false;
    std::vector<DesktopRect> updates = std::move(updates_);
    updates_.clear();
    std::optional<DesktopOutputEnd> end;
    // Regions that found no room are made good by the whole desktop, also in a batch without updates.
    if (region_updates_ && behind_ && updates.empty() && image.width > 0 && image.height > 0)
        updates.push_back(DesktopRect{0, 0, static_cast<std::uint16_t>(image.width - 1),
                                      static_cast<std::uint16_t>(image.height - 1)});
    if (!updates.empty()) {
        if (image.width == 0) return fatal("desktop image", "width is zero");
        if (image.height == 0) return fatal("desktop image", "height is zero");
        if (!region_updates_) {
            // Every update of the batch would carry the same whole image into the one latest-value
            // slot: one copy per batch gives the reader the same picture.
            end = sent(sink(copy_full_image(image, storage ? storage() : std::vector<std::uint32_t>{})));
        } else {
            for (const DesktopRect& own : updates) {
                end = region_update(image, own, resize, sink);
                if (end) break;
            }
        }
    }
    taken_.clear();
    return end;
}

std::optional<DesktopOutputEnd> DesktopOutput::region_update(const DesktopImageView& image, DesktopRect own,
                                                             ResizeQueue& resize, const Sink& sink) {
    // The first update of a batch covers the whole batch.
    if (region_pass_done_) return std::nullopt;
    region_pass_done_ = true;
    const Size size{image.width, image.height};
    const bool resized = last_sent_size_ == Size{} || last_sent_size_ != size;
    if (resized) {
        last_sent_size_ = size;
        // The image has the size the server applied: the request waiting for it is done.
        resize.confirm();
    }
    if (resized || behind_) {
        taken_.clear();
        auto whole = copy_desktop_update(image, DesktopRect{0, 0, static_cast<std::uint16_t>(size.width - 1),
                                                            static_cast<std::uint16_t>(size.height - 1)});
        if (!whole) return fatal("desktop update", whole.message());
        behind_ = false;
        return send_region(std::move(*whole), sink);
    }
    if (taken_.empty()) taken_.push_back(own);
    if (taken_.size() > kMaxRegionsPerBatch) {
        DesktopRect box = taken_.front();
        for (const DesktopRect& r : taken_) {
            box.left = std::min(box.left, r.left);
            box.top = std::min(box.top, r.top);
            box.right = std::max(box.right, r.right);
            box.bottom = std::max(box.bottom, r.bottom);
        }
        taken_.assign(1, box);
    }
    for (const DesktopRect& rect : taken_) {
        auto update = copy_desktop_update(image, rect);
        if (!update) return fatal("desktop update", update.message());
        if (auto end = send_region(std::move(*update), sink)) return end;
        if (behind_) break;
    }
    return std::nullopt;
}

std::optional<DesktopOutputEnd> DesktopOutput::send_region(output::RegionUpdate update, const Sink& sink) {
    const OutputSend result = sink(std::move(update));
    if (result == OutputSend::Full) {
        behind_ = true;
        return std::nullopt;
    }
    return sent(result);
}

}  // namespace quorv::rdp

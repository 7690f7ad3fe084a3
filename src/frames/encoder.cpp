#include "frames/encoder.hpp"

#include <algorithm>
#include <variant>

namespace quorv::frames {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::uint64_t area(const DirtyRect& r) {
    return std::uint64_t{r.right - r.left + 1u} * (r.bottom - r.top + 1u);
}

std::size_t rect_record_bytes(const DirtyRect& r) {
    return kRectHeaderBytes + static_cast<std::size_t>(area(r)) * 4;
}

std::size_t pointer_record_bytes(const PointerShape& shape) {
    if (const auto* image = std::get_if<std::shared_ptr<const PointerImage>>(&shape)) {
        return kPointerHeaderBytes + std::size_t{(*image)->width} * (*image)->height * 4;
    }
    return 1;
}

void put_pointer(std::vector<std::uint8_t>& out, const PointerShape& shape) {
    if (std::holds_alternative<PointerHidden>(shape)) {
        out.push_back(static_cast<std::uint8_t>(FrameTag::pointer_hidden));
        return;
    }
    if (std::holds_alternative<PointerDefault>(shape)) {
        out.push_back(static_cast<std::uint8_t>(FrameTag::pointer_default));
        return;
    }
    const PointerImage& image = *std::get<std::shared_ptr<const PointerImage>>(shape);
    out.push_back(static_cast<std::uint8_t>(FrameTag::pointer_image));
    put_u16(out, image.width);
    put_u16(out, image.height);
    put_u16(out, image.hotspot_x);
    put_u16(out, image.hotspot_y);
    const std::size_t want = std::size_t{image.width} * image.height * 4;
    const std::size_t have = std::min(want, image.pixels.size());
    out.insert(out.end(), image.pixels.begin(), image.pixels.begin() + static_cast<std::ptrdiff_t>(have));
    out.resize(out.size() + (want - have), 0);
}

void put_rect(std::vector<std::uint8_t>& out, FrameTag tag, const DirtyRect& r, std::uint16_t desktop_width,
              std::uint16_t desktop_height, std::span<const std::uint8_t> pixels) {
    const auto width = static_cast<std::uint16_t>(r.right - r.left + 1);
    const auto height = static_cast<std::uint16_t>(r.bottom - r.top + 1);
    out.push_back(static_cast<std::uint8_t>(tag));
    put_u16(out, r.left);
    put_u16(out, r.top);
    put_u16(out, width);
    put_u16(out, height);
    put_u16(out, desktop_width);
    put_u16(out, desktop_height);
    const std::size_t row_bytes = std::size_t{width} * 4;
    for (std::size_t row = r.top; row <= r.bottom; ++row) {
        const auto from = pixels.begin() + static_cast<std::ptrdiff_t>((row * desktop_width + r.left) * 4);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(row_bytes));
    }
}

}  // namespace

std::vector<DirtyRect> choose_regions(std::span<const DirtyRect> dirty) {
    if (dirty.size() < 2) return {dirty.begin(), dirty.end()};
    DirtyRect box = dirty.front();
    std::uint64_t sum = 0;
    for (const auto& r : dirty) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
        sum += area(r);
    }
    if (dirty.size() > kMaxSeparateRects || 3 * sum >= 2 * area(box)) return {box};
    return {dirty.begin(), dirty.end()};
}

namespace {

// `regions` with the rows from `row` down first: a region across that row is cut there, and its
// part below goes before every part above, so that the rows a message had no room for go next,
// however often the rows above them change in the meantime.
std::vector<DirtyRect> resume_order(std::vector<DirtyRect> regions, std::uint16_t row) {
    if (row == 0) return regions;
    std::vector<DirtyRect> below, above;
    for (const DirtyRect& r : regions) {
        if (r.top >= row) {
            below.push_back(r);
        } else if (r.bottom < row) {
            above.push_back(r);
        } else {
            DirtyRect lower = r;
            lower.top = row;
            below.push_back(lower);
            DirtyRect upper = r;
            upper.bottom = static_cast<std::uint16_t>(row - 1);
            above.push_back(upper);
        }
    }
    below.insert(below.end(), above.begin(), above.end());
    return below;
}

}  // namespace

std::vector<std::uint8_t> FrameState::encode_frame_message() {
    std::optional<PointerShape> shape = std::exchange(pointer_shape_, std::nullopt);
    std::optional<PointerPosition> position = std::exchange(pointer_position_, std::nullopt);
    std::vector<DirtyRect> regions;
    FrameTag tag = FrameTag::region;
    if (full_refresh_) {
        full_refresh_ = false;
        if (width_ != 0 && height_ != 0) {
            regions.push_back(DirtyRect{0, 0, static_cast<std::uint16_t>(width_ - 1),
                                        static_cast<std::uint16_t>(height_ - 1)});
            // While the pieces of the desktop before it are still going, a whole desktop goes on
            // from where they stopped (as regions); else from its top row, as the whole desktop.
            if (resume_row_ == 0)
                tag = FrameTag::whole_desktop;
            else
                regions = resume_order(std::move(regions), resume_row_);
        }
    } else {
        regions = resume_order(choose_regions(dirty_), resume_row_);
    }
    // A message that goes on from where the one before stopped is a later piece of a change.
    const bool continuing = resume_row_ != 0;
    dirty_.clear();
    resume_row_ = 0;
    // Rows beyond this message's share stay pending as changed areas, in their order.
    std::size_t budget = continuing ? kMaxMessageRowBytes : kFirstPieceRowBytes;
    std::vector<DirtyRect> sent;
    for (const DirtyRect& r : regions) {
        const std::size_t row_bytes = (std::size_t{r.right} - r.left + 1) * 4;
        const std::size_t rows = std::size_t{r.bottom} - r.top + 1;
        // At least one row goes out, however wide the desktop.
        const std::size_t fit =
            std::min(rows, sent.empty() ? std::max<std::size_t>(budget / row_bytes, 1) : budget / row_bytes);
        if (fit > 0) {
            DirtyRect piece = r;
            piece.bottom = static_cast<std::uint16_t>(r.top + fit - 1);
            sent.push_back(piece);
            budget -= std::min(budget, fit * row_bytes);
        }
        if (fit < rows) {
            DirtyRect rest = r;
            rest.top = static_cast<std::uint16_t>(r.top + fit);
            // The next message goes on from the first row this one had no room for.
            if (dirty_.empty()) resume_row_ = rest.top;
            dirty_.push_back(rest);
        }
    }
    regions = std::move(sent);

    std::size_t total = (shape ? pointer_record_bytes(*shape) : 0) + (position ? kPointerPositionBytes : 0);
    for (const auto& r : regions) total += rect_record_bytes(r);
    std::vector<std::uint8_t> out;
    out.reserve(total);
    if (shape) put_pointer(out, *shape);
    if (position) {
        out.push_back(static_cast<std::uint8_t>(FrameTag::pointer_position));
        put_u16(out, position->x);
        put_u16(out, position->y);
    }
    for (const auto& r : regions) put_rect(out, tag, r, width_, height_, pixels_);
    first_unsent_.reset();
    return out;
}

std::vector<std::uint8_t> encode_frame_message(FrameState& state) {
    return state.encode_frame_message();
}

namespace {

struct Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;

    bool has(std::size_t n) const { return in.size() - at >= n; }
    std::uint16_t u16() {
        const auto v = static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
        at += 2;
        return v;
    }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        std::vector<std::uint8_t> v(in.begin() + static_cast<std::ptrdiff_t>(at),
                                    in.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return v;
    }
};

}  // namespace

ReadFrames read_frame_message(std::span<const std::uint8_t> message) {
    ReadFrames result;
    Reader r{message};
    while (r.at < message.size()) {
        FrameRecord rec;
        rec.tag = static_cast<FrameTag>(message[r.at]);
        switch (rec.tag) {
            case FrameTag::pointer_hidden:
            case FrameTag::pointer_default:
                ++r.at;
                break;
            case FrameTag::pointer_position:
                if (!r.has(kPointerPositionBytes)) {
                    result.complete = false;
                    return result;
                }
                ++r.at;
                rec.x = r.u16();
                rec.y = r.u16();
                break;
            case FrameTag::pointer_image:
            case FrameTag::region:
            case FrameTag::whole_desktop: {
                const bool pointer = rec.tag == FrameTag::pointer_image;
                const std::size_t head = pointer ? kPointerHeaderBytes : kRectHeaderBytes;
                if (!r.has(head)) {
                    result.complete = false;
                    return result;
                }
                ++r.at;
                if (pointer) {
                    rec.width = r.u16();
                    rec.height = r.u16();
                    rec.x = r.u16();
                    rec.y = r.u16();
                } else {
                    rec.x = r.u16();
                    rec.y = r.u16();
                    rec.width = r.u16();
                    rec.height = r.u16();
                    rec.desktop_width = r.u16();
                    rec.desktop_height = r.u16();
                }
                const std::size_t body = std::size_t{rec.width} * rec.height * 4;
                if (body == 0 || !r.has(body)) {
                    result.complete = false;
                    return result;
                }
                rec.pixels = r.bytes(body);
                break;
            }
            default:
                result.complete = false;
                return result;
        }
        result.records.push_back(std::move(rec));
    }
    return result;
}

}  // namespace quorv::frames

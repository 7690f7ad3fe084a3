// libFuzzer target: a desktop frame state driven by arbitrary updates (sizes, rectangles, copies,
// pointer images, pixel runs shorter or longer than their area), with a message encoded after
// every few steps. Every message must read back whole, and every rectangle in it must lie inside
// the desktop it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frames/encoder.hpp"
#include "frames/frame_state.hpp"
#include "runtime/clock.hpp"

using namespace quorv::frames;

namespace {

// Hands out the fuzzer's bytes from front to back. Reads past the end give zeros, so a step begun
// with too few bytes still runs to its end.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool empty() const { return at >= size; }
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    // Mostly small values (the desktop is kept small for speed), now and then anything.
    std::uint16_t u16() {
        // Takes three bytes in all: 224 of the 256 kinds bring the value down to 0..79, the other
        // 32 leave the full 16 bits.
        const std::uint8_t kind = u8();
        const std::uint16_t v = static_cast<std::uint16_t>(u8() | (u8() << 8));
        return kind < 224 ? static_cast<std::uint16_t>(v % 80) : v;
    }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        // Cuts the run to what is left, so a huge count is harmless and the pointers below stay
        // inside the input.
        n = std::min(n, size - std::min(at, size));
        std::vector<std::uint8_t> out(data + at, data + at + n);
        at += n;
        return out;
    }
};

// Must run before the state changes again, since the message's sizes are compared with the state's
// present ones.
void check(const FrameState& state, const std::vector<std::uint8_t>& message) {
    const auto read = read_frame_message(message);
    if (!read.complete) std::abort();
    for (const auto& rec : read.records) {
        if (rec.tag != FrameTag::region && rec.tag != FrameTag::whole_desktop) continue;
        if (rec.desktop_width != state.width() || rec.desktop_height != state.height()) std::abort();
        // On a desktop 80 wide, x 70 with width 20 ends at 90 and aborts; ending exactly at 80
        // passes.
        if (std::size_t{rec.x} + rec.width > state.width() ||
            std::size_t{rec.y} + rec.height > state.height()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorv::runtime::ManualClock clock;
    FrameState state(clock);
    Input in{data, size};
    // Ends because each turn takes at least the byte that picks its step.
    while (!in.empty()) {
        switch (in.u8() % 8) {
            case 0: {
                const std::uint16_t w = in.u16() % 200;
                (void)state.resize_frame_buffer(w, in.u16() % 200);
                break;
            }
            case 1: {
                const std::uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16();
                // For 2 by 3 pixels the length asked for is 24 plus 0..7 minus 4, so 20 to 27
                // bytes. With an empty area the subtraction can wrap round, and bytes() then gives
                // all that is left.
                state.chunk_frame_rows(x, y, w, h, in.bytes(std::size_t{w} * h * 4 + in.u8() % 8 - 4));
                break;
            }
            case 2: {
                const std::uint16_t dx = in.u16(), dy = in.u16(), sx = in.u16(), sy = in.u16();
                state.copy_frame_rows(dx, dy, sx, sy, in.u16(), in.u16());
                break;
            }
            case 3: {
                // Half of the values name a desktop one pixel wider than the state's.
                const std::uint16_t dw = state.width() + in.u8() % 2, dh = state.height();
                const DirtyRect r{in.u16(), in.u16(), in.u16(), in.u16()};
                // The pixel count, 0 to 1020 in fours, is drawn without regard to the rectangle's
                // area.
                std::vector<std::uint32_t> px(in.u8() * 4u, 0x00123456);
                (void)state.put_update_pixels(px, dw, dh, r);
                break;
            }
            case 4: {
                PointerImage image{in.u16(), in.u16(), in.u16(), in.u16(), in.bytes(in.u8())};
                state.set_pointer_shape(std::make_shared<const PointerImage>(std::move(image)));
                break;
            }
            case 5:
                state.set_pointer_position(in.u16(), in.u16());
                break;
            case 6:
                if (in.u8() & 1)
                    state.request_full_refresh();
                else
                    state.set_pointer_shape(PointerHidden{});
                break;
            default:
                check(state, state.encode_frame_message());
                break;
        }
        // Time moves by steps alone, so an input replays with the same clock readings.
        clock.advance(std::chrono::milliseconds(1));
    }
    // Covers the updates made since the last encoding step, and the untouched state when the input
    // is empty.
    check(state, state.encode_frame_message());
    return 0;
}

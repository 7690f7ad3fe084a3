// The server-to-client half of an RFB connection after the handshake, as a pure state machine over
// received bytes: it yields one event at a time and says how many more bytes it needs otherwise.
#pragma once

#include "vnc/rfb/events.hpp"
#include "vnc/rfb/tight.hpp"
#include "vnc/rfb/wire.hpp"
#include "vnc/rfb/zrle.hpp"
#include "vnc/rfb/zstream.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv::vnc::rfb {

class ServerMessageParser {
  public:
    struct Step {
        std::optional<ServerEvent> event;
        // Bytes to drop from the front of the input (also when no event came).
        std::size_t consumed = 0;
        // No event: the input must hold at least this many bytes (after dropping `consumed`) for the next
        // step.
        std::size_t need = 0;
        // The server's answer to this client's desktop size request (0 done, else refused) when this
        // step read one.
        std::optional<std::uint16_t> resize_status;
    };

    // The desktop size of the server's initialisation message.
    ServerMessageParser(std::uint16_t width, std::uint16_t height);

    // From now on pixel rectangles go to `sink` band by band (RowsWritten events) instead of RawRect
    // events; JPEG rectangles stay events. An empty sink goes back to RawRect events.
    void set_row_sink(RowSink sink) { sink_ = std::move(sink); }

    // One step over the bytes received and not yet consumed. After an ErrorEvent every step yields
    // the same error again.
    Step step(ByteView in);

    std::uint16_t width() const { return width_; }
    std::uint16_t height() const { return height_; }
    const std::vector<Screen>& screens() const { return screens_; }
    // Framebuffer update messages read to their end so far.
    std::uint64_t updates_read() const { return updates_read_; }

  private:
    // The header of a rectangle of an update, in bytes.
    static constexpr std::size_t kRectHeader = 12;

    Step rectangle(ByteView in);
    Step fail(std::string text);
    // One rectangle of the update read to its end.
    void rect_done();
    // A pseudo-rectangle (no pixels), or nothing when `enc` is a pixel encoding (parser_pseudo.cpp).
    std::optional<Step> pseudo_rectangle(const RectArea& rect, std::int32_t enc, ByteView in, ByteView body);
    Step extended_desktop_size(const RectArea& rect, ByteView in, ByteView body);
    // Each pixel encoding: what its header starts, and the rows of one in progress
    // (parser_raw.cpp, parser_tight.cpp, parser_zrle.cpp).
    Step start_raw(const RectArea& rect);
    Step raw_rows(ByteView in);
    Step copy_rect(const RectArea& rect, ByteView body);
    Step tight_rect(const RectArea& rect, ByteView body);
    Step fill_rows();
    Step start_zrle(const RectArea& rect);
    Step zrle_rows(ByteView in);
    Step start_trle(const RectArea& rect);
    Step trle_rows(ByteView in);
    // A band of rows for `step`: to the sink (a RowsWritten event) when there is one, else a RawRect
    // event of its own copy (`owned` is taken when given, else `rows` is copied).
    Step band(Step step, std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
              ByteView rows, Bytes* owned = nullptr, RowPixels pixels = RowPixels::rgbx);

    std::uint16_t width_, height_;
    std::vector<Screen> screens_;
    std::uint32_t rects_left_ = 0;  // of the update being read; 0 between messages
    bool in_update_ = false;
    std::uint64_t updates_read_ = 0;
    std::uint64_t skip_left_ = 0;  // bytes of an oversized clipboard text still to drop
    std::optional<std::string> failed_;
    RowSink sink_;
    Bytes fill_band_;        // the rows of a Tight fill band handed to the sink, reused
    TightOutput tight_out_;  // a Tight rectangle's pixels handed to the sink, reused
    // A raw rectangle in progress (header already consumed): its rows are handed on as they arrive,
    // so nothing is held for the rows still to come.
    bool raw_active_ = false;
    RectArea raw_rect_{};
    std::uint16_t raw_rows_done_ = 0;
    // A Tight fill in progress: one colour handed on in bands of rows, none held for the rest.
    bool fill_active_ = false;
    RectArea fill_rect_{};
    std::array<std::uint8_t, 3> fill_colour_{};
    std::uint16_t fill_rows_done_ = 0;
    // A TRLE rectangle in progress (header already consumed).
    bool trle_active_ = false;
    RectArea trle_rect_{};
    TrleDecoder trle_;
    // A ZRLE rectangle in progress (header already consumed).
    bool zrle_active_ = false;
    RectArea zrle_rect_{};
    ZrleDecoder zrle_;
    ZStream zrle_stream_;
    TightStreams tight_;
};

}  // namespace quorv::vnc::rfb

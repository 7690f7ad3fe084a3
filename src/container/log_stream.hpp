// A container's log as the page receives it: the view a log request works with, the query of the
// engine's log request, the text of each piece (framed or raw bytes turned into UTF-8 text without
// the status marker) and the status line that ends a log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/logs_frames.hpp"
#include "core/result.hpp"
#include "records/container_log_records.hpp"

namespace quorv::container {

// The past lines shown when a log request names neither a count nor a view.
inline constexpr std::uint32_t kDefaultLogTail = 500;

// The marker that opens a status line; it never appears in log text.
inline constexpr std::string_view kStatusMarker = "\x01";
inline constexpr std::string_view kLogEndedText = "The container is not running; nothing more will come.";

// The view a log works with: `view` when given (its own tail counts, `tail` is ignored), else the
// last `tail` lines (500 when absent), no time window, no time stamps.
records::LogView effective_log_view(const std::optional<records::LogView>& view,
                                    std::optional<std::uint32_t> tail);

// The query of GET /containers/{id}/logs for `view`, in the order follow, stdout, stderr, since,
// until, timestamps, tail. With a time window: since = `now_seconds` minus the window, clamped to
// 0..2147483647, and tail "all"; else since 0 and the tail count in decimal.
std::vector<std::pair<std::string, std::string>> log_request_query(const records::LogView& view,
                                                                   std::int64_t now_seconds);

// CR LF, the marker, `text`, CR LF.
std::string log_status_line(std::string_view text);

// Turns a log body, pushed as it is read, into the texts to send: one per frame (or per read of a
// raw body), as UTF-8 with invalid bytes replaced by U+FFFD and every U+0001 removed. A character
// split between two pieces of the same output is kept back and joined to the next one, so a split
// never turns into replacement characters; the two outputs of a framed log are decoded apart.
class LogTextReader {
  public:
    explicit LogTextReader(LogFraming framing, std::size_t piece_limit = FrameDecoder::kDefaultPieceLimit);

    // The next bytes of the body; call it only when `next` has given nullopt. The bytes must stay
    // alive until then.
    void push(std::string_view bytes);
    // The next text (never empty), nullopt when more bytes are needed, or an error: a malformed
    // frame, or the engine's own error text in the stream.
    Result<std::optional<std::string>> next();
    // As next(), without copying: the text points into the pushed bytes (or into the reader, for a
    // text that had to be mended) and stays valid until the next call of next_view, next or push.
    Result<std::optional<std::string_view>> next_view();
    // At the end of the body: what was kept back of an unfinished character (as U+FFFD, or empty),
    // or the error of a body that ended inside a frame.
    Result<std::string> finish();

  private:
    // The text of `bytes` after what `pending` kept back; nullopt when nothing is complete yet.
    std::optional<std::string_view> text_of(std::vector<std::uint8_t>& pending, std::string_view bytes);

    LogFraming framing_;
    FrameDecoder frames_;
    std::string_view raw_;
    std::vector<std::uint8_t> pending_out_;
    std::vector<std::uint8_t> pending_err_;
    std::string owned_;  // a mended text given out by next_view
};

}  // namespace quorv::container

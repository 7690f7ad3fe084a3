/*
 * Builds the engine's log query and turns the body that comes back into text for the page.
 * LogTextReader is fed with push and drained with next or next_view until they give nullopt, then
 * fed again; finish comes once the body has ended. Framed bodies pass through the frame decoder
 * first, while raw ones go straight to text_of, and both share the handling of split characters.
 */
#include "container/log_stream.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "text/utf8.hpp"

namespace quorv::container {

namespace {

constexpr std::int64_t kLargestSince = 2147483647;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `text` without any U+0001.
std::string without_marker(std::string text) {
    std::erase(text, '\x01');
    return text;
}

}  // namespace

records::LogView effective_log_view(const std::optional<records::LogView>& view,
                                    std::optional<std::uint32_t> tail) {
    if (view) return *view;
    return records::LogView{
        .tail = tail.value_or(kDefaultLogTail), .sinceSecs = std::nullopt, .timestamps = false};
}

std::vector<std::pair<std::string, std::string>> log_request_query(const records::LogView& view,
                                                                   std::int64_t now_seconds) {
    std::string since = "0";
    std::string tail = std::to_string(view.tail);
    if (view.sinceSecs) {
        // With now 1000, a window of 300 seconds gives 700, and one of 3600 is raised to 0 instead
        // of going negative.
        since = std::to_string(std::clamp<std::int64_t>(now_seconds - *view.sinceSecs, 0, kLargestSince));
        // A line count would cut the window short, so the view's own tail is set aside here.
        tail = "all";
    }
    return {{"follow", "true"}, {"stdout", "true"}, {"stderr", "true"},
            {"since", since},   {"until", "0"},     {"timestamps", view.timestamps ? "true" : "false"},
            {"tail", tail}};
}

std::string log_status_line(std::string_view text) {
    // The leading CR LF puts the marker at the start of a line even when the log's last line was
    // left unfinished.
    std::string line = "\r\n";
    line += kStatusMarker;
    line += text;
    line += "\r\n";
    return line;
}

LogTextReader::LogTextReader(LogFraming framing, std::size_t piece_limit)
    : framing_(framing), frames_(piece_limit) {}

void LogTextReader::push(std::string_view bytes) {
    if (framing_ == LogFraming::raw) {
        // The view is replaced, not appended to, so bytes pushed before the earlier ones were
        // taken would displace them.
        raw_ = bytes;
    } else {
        frames_.push(bytes);
    }
}

Result<std::optional<std::string>> LogTextReader::next() {
    QUORV_TRY(auto text, next_view());
    if (!text) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(*text)};
}

std::optional<std::string_view> LogTextReader::text_of(std::vector<std::uint8_t>& pending,
                                                       std::string_view bytes) {
    // Most pieces are whole characters without the marker: they are given where they lie.
    if (pending.empty() && text::is_valid_utf8(bytes) && bytes.find('\x01') == std::string_view::npos) {
        if (bytes.empty()) return std::nullopt;
        return bytes;
    }
    // Bytes kept back must go before the new ones, so a non-empty `pending` forces this path even
    // when `bytes` is valid on its own.
    owned_ = without_marker(text::decode_utf8_chunk(pending, as_bytes(bytes)));
    if (owned_.empty()) return std::nullopt;
    return std::string_view(owned_);
}

Result<std::optional<std::string_view>> LogTextReader::next_view() {
    if (framing_ == LogFraming::raw) {
        // Taking the bytes out of raw_ means one push is read only once.
        const std::string_view bytes = std::exchange(raw_, {});
        return text_of(pending_out_, bytes);
    }
    // A piece may yield no text, such as half a character. The loop then tries the next piece,
    // because nullopt would ask for more bytes while the decoder may still hold some.
    for (;;) {
        QUORV_TRY(auto piece, frames_.next());
        if (!piece) return std::optional<std::string_view>{};
        if (piece->lane == LogLane::system) {
            // The engine's own error: its text ends the log (a long one is cut at the piece limit).
            return make_error(Errc::io, text::decode_utf8_lossy(piece->bytes));
        }
        // Each output has its own remainder, so half a character from stdout is not joined to
        // bytes from stderr.
        auto& pending = piece->lane == LogLane::stderr_lane ? pending_err_ : pending_out_;
        if (auto text = text_of(pending, piece->bytes)) return std::optional<std::string_view>{*text};
    }
}

Result<std::string> LogTextReader::finish() {
    if (framing_ == LogFraming::framed) {
        if (auto done = frames_.finish(); !done.ok()) return std::move(done).error();
    }
    std::string rest;
    // Both remainders are flushed, stdout's first, and cleared so that they are not given out
    // twice.
    for (auto* pending : {&pending_out_, &pending_err_}) {
        const std::string_view bytes(reinterpret_cast<const char*>(pending->data()), pending->size());
        rest += text::decode_utf8_lossy(bytes);
        pending->clear();
    }
    return rest;
}

}  // namespace quorv::container

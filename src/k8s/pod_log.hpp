// A pod's log as a stream of lines: the request's query from the page's view, the lines cut from
// the body as it comes, and the messages of a stream channel. A text chunk is one line without its
// ending, U+0001 removed, then CR LF; an error notice is CR LF, U+0001, the text, CR LF, and always
// the last message of its stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/url_encode.hpp"
#include "records/container_log_records.hpp"

namespace quorv::k8s {

inline constexpr std::uint32_t kDefaultPodLogTail = 500;
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// The longest line sent as one chunk: a longer one is sent in pieces of at most this many bytes
// (cut before a UTF-8 sequence, never inside it), each piece but the last ending in the mark.
inline constexpr std::size_t kMaxLogLine = 1024 * 1024;
inline constexpr std::string_view kLineCutMark = " [line continues]";

// `view` when given (the `tail` argument is ignored then); else the last `tail` lines, clamped to
// 0 … 4294967295 (500 when absent), no time window, no time stamps.
records::LogView settle_log_view(const std::optional<records::LogView>& view,
                                 std::optional<std::int64_t> tail);

// The log request's path and query, in this order and only when set: container, follow=true,
// sinceSeconds (the view's window), tailLines (only without a window), timestamps=true.
Result<std::string> pod_log_target(std::string_view ns, std::string_view pod,
                                   const std::optional<std::string>& container, const records::LogView& view);

// Cuts a body into lines: at LF, the LF and one CR before it removed; a line longer than
// `max_line` (kMaxLogLine; at least 4, so that a piece cut before a UTF-8 sequence is never
// empty) comes in marked pieces, so what is held stays within one piece and one read.
class LogLines {
  public:
    explicit LogLines(std::size_t max_line = kMaxLogLine) : max_line_(std::max<std::size_t>(max_line, 4)) {}
    void push(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole line, or nothing until more comes. A line that is not UTF-8 is the failure
    // "stream did not contain valid UTF-8".
    Result<std::optional<std::string>> next();
    // The same without a copy: the line stays valid until the next push.
    Result<std::optional<std::string_view>> next_view();
    // The last line when the body ended without an LF after it (nothing when it did).
    Result<std::optional<std::string>> finish();

  private:
    std::size_t max_line_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string piece_;  // the last piece of a long line, with its mark
};

// One line as its text chunk.
std::string log_chunk(std::string_view line);
// The error notice of `text`.
std::string error_notice(std::string_view text);

}  // namespace quorv::k8s

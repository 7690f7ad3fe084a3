// Output cut into lines as it comes. A line ends at LF; the LF and a CR just before it are
// dropped. A line that is not UTF-8 is decoded with U+FFFD in place of its invalid bytes, and
// splitting goes on, so nothing written after it is lost. Text after the last LF is the last line.
// A line longer than kMaxLineBytes is handed on in pieces of at most that many bytes, each cut
// between two characters, so what is held stays within one piece whatever comes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorv::process {

inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

using LineSink = std::function<void(std::string_view line)>;

class LineSplitter {
  public:
    explicit LineSplitter(LineSink sink) : sink_(std::move(sink)) {}
    void feed(std::string_view bytes);
    // The end of the stream: the text after the last LF, when there is any.
    void finish();

  private:
    // `ends`: the line's end (its CR goes), not a piece of a longer line.
    void emit(std::string_view line, bool ends = true);
    // Hands on the front of a line held past the bound.
    void cut_long_line();

    LineSink sink_;
    std::string partial_;
};

}  // namespace quorv::process

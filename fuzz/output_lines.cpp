// libFuzzer target: a run's output cut into lines (an Ansible or OpenTofu run's standard output
// and error go through it) over arbitrary bytes. The first byte picks the size of the pieces the
// bytes arrive in (1 to 256); the rest is what the program printed. In pieces it gives the same
// lines as whole; every line is UTF-8 without LF, and none is longer than the bound after decoding
// can make it (each bad byte becomes the three bytes of U+FFFD).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "process/line_splitter.hpp"
#include "text/utf8.hpp"

using namespace quorv;

namespace {

std::vector<std::string> lines_of(std::string_view bytes, std::size_t piece) {
    std::vector<std::string> lines;
    process::LineSplitter splitter([&lines](std::string_view line) { lines.emplace_back(line); });
    for (std::size_t at = 0; at < bytes.size(); at += piece) splitter.feed(bytes.substr(at, piece));
    splitter.finish();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto whole = lines_of(bytes, std::max<std::size_t>(bytes.size(), 1));
    if (lines_of(bytes, piece) != whole) __builtin_trap();
    for (const std::string& line : whole) {
        if (line.find('\n') != std::string::npos || !text::is_valid_utf8(line)) __builtin_trap();
        if (line.size() > 3 * process::kMaxLineBytes) __builtin_trap();
    }
    return 0;
}

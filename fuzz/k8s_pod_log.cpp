// libFuzzer target: a pod's log body cut into lines as it arrives, over arbitrary bytes. The first
// byte picks the size of the pieces the body arrives in (1 to 256), the second the longest line
// (4 to 67 bytes, standing in for kMaxLogLine so that endless lines are cut within the input);
// the rest is the body. In pieces the reader gives the same lines and the same failure as whole;
// every line is UTF-8 without LF, and none is longer than a marked piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "k8s/pod_log.hpp"
#include "text/utf8.hpp"

using namespace quorv::k8s;

namespace {

struct Outcome {
    std::vector<std::string> lines;
    bool failed = false;
};

// Takes every whole line; false once the reader has failed.
bool take(LogLines& reader, Outcome& out) {
    for (;;) {
        auto next = reader.next();
        if (!next.ok()) {
            out.failed = true;
            return false;
        }
        if (!*next) return true;
        out.lines.push_back(std::move(**next));
    }
}

// Reads `body` in pieces of `piece` bytes, with lines of at most `longest` bytes.
Outcome read_in(std::string_view body, std::size_t longest, std::size_t piece) {
    Outcome out;
    LogLines reader(longest);
    for (std::size_t at = 0; at < body.size(); at += piece) {
        reader.push(body.substr(at, piece));
        if (!take(reader, out)) return out;
    }
    auto last = reader.finish();
    if (!last.ok())
        out.failed = true;
    else if (*last)
        out.lines.push_back(std::move(**last));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = 1 + data[0];
    const std::size_t longest = 4 + data[1] % 64;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
    const Outcome whole = read_in(body, longest, body.size() + 1);
    const Outcome pieces = read_in(body, longest, piece);
    if (whole.failed != pieces.failed || whole.lines != pieces.lines) __builtin_trap();
    for (const std::string& line : whole.lines) {
        if (line.find('\n') != std::string::npos || !quorv::text::is_valid_utf8(line)) __builtin_trap();
        if (line.size() > longest + kLineCutMark.size()) __builtin_trap();
    }
    return 0;
}

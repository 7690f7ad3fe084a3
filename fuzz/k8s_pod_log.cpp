// libFuzzer target: a pod's log body cut into lines as it arrives, over arbitrary bytes. The first
// byte picks the size of the pieces the body arrives in (1 to 128) and, with its high bit, puts a
// run of nearly kMaxLogLine bytes before the rest (the second byte picks how near; the run comes
// as one piece), so the cut of an endless line meets the input's own bytes. In pieces the reader gives the
// same lines and the same failure as whole; every line is UTF-8 without LF, and none is longer than a marked
// piece.
#include <algorithm>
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

// Reads `body` in a first piece of `first` bytes, then in pieces of `piece` bytes.
Outcome read_in(std::string_view body, std::size_t first, std::size_t piece) {
    Outcome out;
    LogLines reader;
    for (std::size_t at = 0, n = first; at < body.size(); at += n, n = piece) {
        reader.push(body.substr(at, n));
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
    std::string body;
    if ((data[0] & 0x80) != 0) body.assign(kMaxLogLine - 8 + data[1] % 16, 'x');
    body.append(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t run = body.size() - (size - 2);
    const std::size_t piece = 1 + (data[0] & 0x7F);
    const Outcome whole = read_in(body, body.size() + 1, body.size() + 1);
    const Outcome pieces = read_in(body, run == 0 ? piece : run, piece);
    if (whole.failed != pieces.failed || whole.lines != pieces.lines) __builtin_trap();
    for (const std::string& line : whole.lines) {
        if (line.find('\n') != std::string::npos || !quorv::text::is_valid_utf8(line)) __builtin_trap();
        if (line.size() > kMaxLogLine + kLineCutMark.size()) __builtin_trap();
    }
    return 0;
}

// libFuzzer target: the Redis reply reader over arbitrary bytes. The first byte picks the size of
// the pieces the bytes arrive in (1 to 256); the rest is what the server sent. Read in pieces, the
// reader gives the same replies as read whole and fails at the same reply, and the bytes it holds
// never pass what it was fed.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/redis/resp.hpp"

using namespace quorv::db::redis;

namespace {

// Equal replies; a double that is not a number (",nan") equals itself here.
bool same(const Reply& a, const Reply& b) {
    if (a.kind != b.kind || a.integer != b.integer || a.boolean != b.boolean || a.text != b.text ||
        a.format != b.format || a.items.size() != b.items.size())
        return false;
    if (a.number != b.number && !(std::isnan(a.number) && std::isnan(b.number))) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same(a.items[i], b.items[i])) return false;
    return true;
}

struct Outcome {
    std::vector<Reply> replies;
    bool failed = false;
};

// Takes every complete reply; false once the reader has failed.
bool take(RespParser& parser, Outcome& out) {
    for (;;) {
        auto next = parser.next();
        if (!next) {
            out.failed = true;
            return false;
        }
        if (!next->has_value()) return true;
        out.replies.push_back(std::move(**next));
    }
}

Outcome read_in(std::string_view bytes, std::size_t piece) {
    Outcome out;
    RespParser parser;
    std::size_t fed = 0;
    while (fed < bytes.size()) {
        const std::size_t n = std::min(piece, bytes.size() - fed);
        parser.feed(bytes.substr(fed, n));
        fed += n;
        if (!take(parser, out)) return out;
        if (parser.pending() > fed) __builtin_trap();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const Outcome whole = read_in(bytes, bytes.size() + 1);
    const Outcome pieces = read_in(bytes, piece);
    if (whole.failed != pieces.failed || whole.replies.size() != pieces.replies.size()) __builtin_trap();
    for (std::size_t i = 0; i < whole.replies.size(); ++i)
        if (!same(whole.replies[i], pieces.replies[i])) __builtin_trap();
    return 0;
}

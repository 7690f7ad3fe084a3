// libFuzzer target: a container log body through the frame decoder and the text reader. The first
// two bytes choose the piece limit and the read size; the rest is the body. Read whole or in
// pieces, the decoder gives the same payloads (joined per frame) and the same verdict, never a
// piece above the limit nor more held than the limit and a header; every text is UTF-8 without
// the status marker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "container/log_stream.hpp"
#include "container/logs_frames.hpp"
#include "text/utf8.hpp"

using namespace quorv::container;

namespace {

struct Decoded {
    std::vector<std::pair<LogLane, std::string>> frames;
    bool failed = false;
    bool finished = false;
};

Decoded decode(std::string_view body, std::size_t limit, std::size_t read_size) {
    FrameDecoder decoder(limit);
    Decoded out;
    bool open = false;
    for (std::size_t at = 0; at < body.size() && !out.failed; at += read_size) {
        decoder.push(body.substr(at, read_size));
        for (;;) {
            auto piece = decoder.next();
            if (!piece.ok()) {
                out.failed = true;
                break;
            }
            if (!*piece) break;
            if ((*piece)->bytes.size() > limit || (*piece)->bytes.empty()) __builtin_trap();
            if (decoder.buffered() > limit + 8) __builtin_trap();
            if (open) {
                if (out.frames.back().first != (*piece)->lane) __builtin_trap();
                out.frames.back().second += (*piece)->bytes;
            } else {
                out.frames.emplace_back((*piece)->lane, std::string((*piece)->bytes));
            }
            open = !(*piece)->frame_end;
        }
    }
    out.finished = decoder.finish().ok();
    if (out.finished && open) __builtin_trap();
    return out;
}

void read_text(std::string_view body, LogFraming framing, std::size_t limit, std::size_t read_size) {
    LogTextReader reader(framing, limit);
    for (std::size_t at = 0; at < body.size(); at += read_size) {
        reader.push(body.substr(at, read_size));
        for (;;) {
            auto text = reader.next();
            if (!text.ok()) return;
            if (!*text) break;
            if ((*text)->empty() || (*text)->find('\x01') != std::string::npos) __builtin_trap();
            if (!quorv::text::is_valid_utf8(**text)) __builtin_trap();
        }
    }
    if (auto rest = reader.finish(); rest.ok() && !quorv::text::is_valid_utf8(*rest)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t limit = 1 + data[0] % 64;
    const std::size_t read_size = 1 + data[1] % 32;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    const Decoded whole = decode(body, limit, body.empty() ? 1 : body.size());
    const Decoded split = decode(body, limit, read_size);
    if (whole.failed != split.failed || whole.finished != split.finished) __builtin_trap();
    if (!whole.failed && whole.frames != split.frames) __builtin_trap();

    read_text(body, LogFraming::framed, limit, read_size);
    read_text(body, LogFraming::raw, limit, read_size);
    return 0;
}

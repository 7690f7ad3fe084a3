#include "text/utf8.hpp"

#include <array>
#include <cstring>

#include <simdjson.h>

namespace quorv::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum class Kind { Valid, Invalid, Truncated };

struct Step {
    Kind kind;
    std::size_t length;  // bytes of the character, of the maximal invalid subpart, or of the tail
};

// Classifies the sequence at the start of `bytes` (not empty) by the well-formed byte
// sequences of UTF-8: lead byte ranges and the allowed range of the second byte.
Step classify(const std::uint8_t* bytes, std::size_t size) noexcept {
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) return {Kind::Valid, 1};
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead == 0xE0) {
        need = 3, low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        need = 3;
    } else if (lead == 0xED) {
        need = 3, high = 0x9F;  // no surrogates
    } else if (lead == 0xF0) {
        need = 4, low = 0x90;  // no overlong forms
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 4;
    } else if (lead == 0xF4) {
        need = 4, high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {Kind::Invalid, 1};
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= size) return {Kind::Truncated, i};
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (bytes[i] < lo || bytes[i] > hi) return {Kind::Invalid, i};
    }
    return {Kind::Valid, need};
}

}  // namespace

namespace {

struct Scan {
    bool invalid = false;
    std::size_t tail_start = 0;  // where an incomplete last character starts (`size` when none)
};

// The well-formed sequences of classify() as a state machine, so that text with many non-ASCII
// characters is checked without a branch per character. Each state is the shift of its field in a
// row of kRows (six bits per state).
enum State : std::uint8_t {
    kAccept = 0,      // a character ended, or none began
    kReject = 6,      // a byte that can never be part of a character came
    kOneMore = 12,    // any of 80-BF, then the end
    kTwoMore = 18,    // any of 80-BF, then kOneMore
    kAfterE0 = 24,    // A0-BF (no overlong forms), then kOneMore
    kAfterED = 30,    // 80-9F (no surrogates), then kOneMore
    kAfterF0 = 36,    // 90-BF (no overlong forms), then kTwoMore
    kThreeMore = 42,  // any of 80-BF, then kTwoMore
    kAfterF4 = 48,    // 80-8F (nothing above U+10FFFF), then kTwoMore
};
constexpr State kStates[] = {kAccept,  kReject,  kOneMore,   kTwoMore, kAfterE0,
                             kAfterED, kAfterF0, kThreeMore, kAfterF4};

// The state after `state` when byte `b` comes.
constexpr State next_state(State state, unsigned b) noexcept {
    const bool cont = b >= 0x80 && b <= 0xBF;
    switch (state) {
        case kAccept:
            if (b < 0x80) return kAccept;
            if (b >= 0xC2 && b <= 0xDF) return kOneMore;
            if (b == 0xE0) return kAfterE0;
            if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return kTwoMore;
            if (b == 0xED) return kAfterED;
            if (b == 0xF0) return kAfterF0;
            if (b >= 0xF1 && b <= 0xF3) return kThreeMore;
            if (b == 0xF4) return kAfterF4;
            return kReject;
        case kOneMore:
            return cont ? kAccept : kReject;
        case kTwoMore:
            return cont ? kOneMore : kReject;
        case kThreeMore:
            return cont ? kTwoMore : kReject;
        case kAfterE0:
            return b >= 0xA0 && b <= 0xBF ? kOneMore : kReject;
        case kAfterED:
            return b >= 0x80 && b <= 0x9F ? kOneMore : kReject;
        case kAfterF0:
            return b >= 0x90 && b <= 0xBF ? kTwoMore : kReject;
        case kAfterF4:
            return b >= 0x80 && b <= 0x8F ? kTwoMore : kReject;
        case kReject:
            break;
    }
    return kReject;
}

// For each byte, the next state of every state, each in the six bits at that state's shift: a
// step of the machine is one shift, whatever the byte.
constexpr std::array<std::uint64_t, 256> kRows = [] {
    std::array<std::uint64_t, 256> rows{};
    for (unsigned b = 0; b < 256; ++b) {
        for (State state : kStates) rows[b] |= static_cast<std::uint64_t>(next_state(state, b)) << state;
    }
    return rows;
}();

Scan scan_bytes(const std::uint8_t* data, std::size_t size) noexcept {
    // Sixteen bytes at a time: skipped at once when all are ASCII between characters, else run
    // through the machine, which only reports at the end (a rejected byte stays rejected).
    constexpr std::size_t kStretch = 16;
    std::uint64_t state = kAccept;
    std::size_t pos = 0;
    for (; pos + kStretch <= size; pos += kStretch) {
        std::uint64_t words[2];
        std::memcpy(words, data + pos, kStretch);
        if (state == kAccept && ((words[0] | words[1]) & 0x8080808080808080ULL) == 0) continue;
        for (std::size_t i = 0; i < kStretch; ++i) state = (kRows[data[pos + i]] >> state) & 63;
        if (state == kReject) return {true, size};
    }
    for (; pos < size; ++pos) state = (kRows[data[pos]] >> state) & 63;
    if (state == kReject) return {true, size};
    if (state == kAccept) return {false, size};
    // A character cut off at the end: its lead byte is the last that is no continuation byte.
    std::size_t tail = size;
    while (tail > 0 && (data[tail - 1] & 0xC0) == 0x80) --tail;
    return {false, tail - 1};
}

// The whole characters first, checked by simdjson's validator (vectorised for the processor it
// runs on), then the rest byte by byte from the start of the last character, which may be cut off
// at the end of the piece: the bytes after it decide. Short pieces go byte by byte at once.
Scan scan(const std::uint8_t* data, std::size_t size) noexcept {
    constexpr std::size_t kVectorFrom = 64;
    if (size < kVectorFrom) return scan_bytes(data, size);
    // Every byte that is no continuation byte starts a character; after three continuation bytes a
    // character has ended.
    std::size_t from = size;
    for (std::size_t back = 1; back <= 3; ++back) {
        if ((data[size - back] & 0xC0) != 0x80) {
            from = size - back;
            break;
        }
    }
    if (!simdjson::validate_utf8(reinterpret_cast<const char*>(data), from)) return {true, size};
    const Scan rest = scan_bytes(data + from, size - from);
    if (rest.invalid) return {true, size};
    return {false, from + rest.tail_start};
}

std::string replace_invalid(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size + 8);
    for (std::size_t pos = 0; pos < size;) {
        Step s = classify(data + pos, size - pos);
        if (s.kind == Kind::Valid) {
            out.append(reinterpret_cast<const char*>(data + pos), s.length);
        } else {
            out += kReplacement;
        }
        pos += s.length;
    }
    return out;
}

}  // namespace

std::string decode_utf8_chunk(std::vector<std::uint8_t>& pending, std::span<const std::uint8_t> chunk) {
    // Most chunks start on a character: they are checked where they are, not copied first.
    std::vector<std::uint8_t> work;
    const std::uint8_t* data = chunk.data();
    std::size_t size = chunk.size();
    if (!pending.empty()) {
        work.swap(pending);
        work.insert(work.end(), chunk.begin(), chunk.end());
        data = work.data();
        size = work.size();
    }
    const Scan found = scan(data, size);
    if (found.invalid) {
        pending.clear();
        return replace_invalid(data, size);
    }
    pending.assign(data + found.tail_start, data + size);
    return std::string(reinterpret_cast<const char*>(data), found.tail_start);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::vector<std::uint8_t> pending;
    std::string out = decode_utf8_chunk(
        pending, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!pending.empty()) out += kReplacement;  // an incomplete sequence is one maximal subpart
    return out;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept {
    const Scan found = scan(bytes.data(), bytes.size());
    return !found.invalid && found.tail_start == bytes.size();
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    return is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

CodePoint code_point_at(std::string_view s, std::size_t pos) noexcept {
    return well_formed_code_point_at(s, pos).value_or(CodePoint{U'\uFFFD', 1});
}

std::optional<CodePoint> well_formed_code_point_at(std::string_view s, std::size_t pos) noexcept {
    auto bytes = reinterpret_cast<const std::uint8_t*>(s.data()) + pos;
    Step step = classify(bytes, s.size() - pos);
    if (step.kind != Kind::Valid) return std::nullopt;
    char32_t value = 0;
    switch (step.length) {
        case 1:
            value = bytes[0];
            break;
        case 2:
            value = (bytes[0] & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
            break;
        case 3:
            value = (bytes[0] & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
            break;
        default:
            value = (bytes[0] & 0x07u) << 18 | (bytes[1] & 0x3Fu) << 12 | (bytes[2] & 0x3Fu) << 6 |
                    (bytes[3] & 0x3Fu);
    }
    return CodePoint{value, step.length};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_white_space(char32_t c) noexcept {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
    if (c >= 0x2000 && c <= 0x200A) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const CodePoint cp = code_point_at(s, i);
        if (!is_white_space(cp.value)) break;
        i += cp.length;
    }
    return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) noexcept {
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const CodePoint cp = code_point_at(s, i);
        i += cp.length;
        if (!is_white_space(cp.value)) end = i;
    }
    return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) noexcept {
    return trim_white_space_end(trim_white_space_start(s));
}

}  // namespace quorv::text

#include "records/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "text/utf8.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUORV_ESCAPE_AVX2 1
#endif

namespace quorv::records {
namespace {

// 1 for bytes that need an escape inside a JSON string.
constexpr std::array<bool, 256> make_escape_table() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}
constexpr auto kNeedsEscape = make_escape_table();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when one of the eight bytes of `v` is below 0x20, '"' or '\\' (exact: a borrow only starts
// at a byte that is itself found).
constexpr bool word_needs_escape(std::uint64_t v) {
    const std::uint64_t control = (v - kOnes * 0x20) & ~v;
    const std::uint64_t q = v ^ (kOnes * '"');
    const std::uint64_t b = v ^ (kOnes * '\\');
    const std::uint64_t quote = (q - kOnes) & ~q;
    const std::uint64_t backslash = (b - kOnes) & ~b;
    return ((control | quote | backslash) & kHighs) != 0;
}

// The first byte from `p` on that needs an escape, or `end`.
const char* next_escape_bytes(const char* p, const char* end) noexcept {
    // Eight bytes at a time over the runs that need no escape (most of a terminal's text).
    for (; end - p >= 8; p += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (word_needs_escape(word)) break;
    }
    while (p != end && !kNeedsEscape[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

#ifdef QUORV_ESCAPE_AVX2

// Thirty-two bytes at a time, then as above.
__attribute__((target("avx2"))) const char* next_escape_blocks(const char* p, const char* end) noexcept {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i below_space = _mm256_set1_epi8(0x1F);
    for (; end - p >= 32; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // A byte is below 0x20 when the larger of it and 0x1F is 0x1F.
        const __m256i found =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
                            _mm256_cmpeq_epi8(_mm256_max_epu8(v, below_space), below_space));
        if (const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(found)); mask != 0)
            return p + __builtin_ctz(mask);
    }
    return next_escape_bytes(p, end);
}

bool has_avx2() noexcept {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

#endif

const char* next_escape(const char* p, const char* end) noexcept {
#ifdef QUORV_ESCAPE_AVX2
    if (end - p >= 64 && has_avx2()) return next_escape_blocks(p, end);
#endif
    return next_escape_bytes(p, end);
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    for (;;) {
        // The run that needs no escape goes in at once.
        const char* found = next_escape(p, end);
        out.append(p, found);
        if (found == end) break;
        const auto c = static_cast<unsigned char>(*found);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(esc, 6);
            }
        }
        p = found + 1;
    }
    out.push_back('"');
}

void append_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    // Shortest digits and exponent, then laid out the way the front end's number printer does.
    char sci[40];
    auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    std::string_view text(sci, static_cast<std::size_t>(r.ptr - sci));
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const auto epos = text.find('e');
    char digits[24];
    int length = 0;
    for (char c : text.substr(0, epos))
        if (c != '.') digits[length++] = c;
    int exp10 = 0;
    std::from_chars(text.data() + epos + 1 + (text[epos + 1] == '+'), text.data() + text.size(), exp10);
    if (length == 1 && digits[0] == '0') {
        out.append("0.0");
        return;
    }
    const int k = exp10 - (length - 1);  // value = digits * 10^k
    const int kk = length + k;           // 10^(kk-1) <= value < 10^kk
    if (k >= 0 && kk <= 16) {
        out.append(digits, static_cast<std::size_t>(length));
        out.append(static_cast<std::size_t>(k), '0');
        out.append(".0");
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits + kk, static_cast<std::size_t>(length - kk));
    } else if (kk > -5 && kk <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits, static_cast<std::size_t>(length));
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<std::size_t>(length - 1));
        }
        out.push_back('e');
        append_int(out, kk - 1);
    }
}

void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

int utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept {
    const auto cp = text::well_formed_code_point_at(
        std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), 0);
    return cp && cp->length > 1 ? static_cast<int>(cp->length) : 0;
}

bool is_valid_utf8(std::string_view s) noexcept {
    return text::is_valid_utf8(s);
}

std::string expected_names(std::span<const std::string_view> names) {
    std::string s;
    if (names.size() == 1) {
        s.append("`").append(names[0]).append("`");
    } else if (names.size() == 2) {
        s.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
    } else {
        s.append("one of ");
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) s.append(", ");
            s.append("`").append(names[i]).append("`");
        }
    }
    return s;
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
    std::string s = "unknown variant `";
    s.append(found).append("`, ");
    if (names.empty()) return s.append("there are no variants");
    return s.append("expected ").append(expected_names(names));
}

std::string unknown_field(std::string_view found, std::span<const std::string_view> names) {
    std::string s = "unknown field `";
    s.append(found).append("`, ");
    if (names.empty()) return s.append("there are no fields");
    return s.append("expected ").append(expected_names(names));
}

std::string describe_string(std::string_view v) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s = "string \"";
    for (char ch : v) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                s.append("\\\"");
                break;
            case '\\':
                s.append("\\\\");
                break;
            case '\n':
                s.append("\\n");
                break;
            case '\r':
                s.append("\\r");
                break;
            case '\t':
                s.append("\\t");
                break;
            case '\0':
                s.append("\\0");
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    s.append("\\u{");
                    if (c >> 4) s.push_back(kHex[c >> 4]);
                    s.push_back(kHex[c & 15]);
                    s.push_back('}');
                } else {
                    s.push_back(ch);
                }
        }
    }
    s.push_back('"');
    return s;
}

std::string describe_uint(std::uint64_t v) {
    std::string s = "integer `";
    append_uint(s, v);
    return s.append("`");
}

std::string describe_int(std::int64_t v) {
    std::string s = "integer `";
    append_int(s, v);
    return s.append("`");
}

std::string describe_double(double v) {
    std::string s = "floating point `";
    append_double(s, v);
    return s.append("`");
}

}  // namespace quorv::records

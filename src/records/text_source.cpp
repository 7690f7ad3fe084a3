/*
 * Reads JSON text by moving one cursor forward, and leaves it to the caller to ask for each value.
 * A caller uses peek to learn the kind of the next value, then the matching read or begin method;
 * containers are walked with next_member or next_element until they return 0, and finish checks
 * that nothing follows. The first failure is kept with its position, and peek, the two walking
 * methods and finish then refuse to go on until the source is reset to a mark. Strings without
 * escapes are handed out as views into the input, others through a shared scratch buffer.
 */
#include "records/text_source.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "records/json_text.hpp"
#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace quorv::records {
namespace {

// Bounds open containers, and with them the recursion of skip_value: 128 nested arrays are
// accepted, the 129th is refused.
constexpr int kMaxDepth = 128;

// Bytes that end the plain run of a string: the quote, the backslash, controls and non-ASCII.
constexpr std::array<bool, 256> make_stop_table() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}
// Indexed by the byte as unsigned char, since a plain char can be negative from 0x80 up.
constexpr auto kStop = make_stop_table();

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Keeps only the first failure, so an outer caller that fails in turn can't overwrite the original
// reason and position. The result is false in every case, which lets callers fail and return in
// one statement.
bool TextSource::fail_at(const char* at, std::string reason) {
    if (!failed_) {
        failed_ = true;
        error_at_ = at;
        reason_ = std::move(reason);
    }
    return false;
}

bool TextSource::fail(std::string reason) {
    return fail_at(p_, std::move(reason));
}

// Meaningful only after a failure, because the error position is null until one is recorded.
std::size_t TextSource::error_line() const noexcept {
    return static_cast<std::size_t>(std::count(begin_, error_at_, '\n')) + 1;
}

// Counts bytes, not characters. Errors about an unexpected byte are recorded one past it, which
// makes the distance 1-based: in "[1,x" the x is at offset 3, the position is 4 and so is the
// column.
std::size_t TextSource::error_column() const noexcept {
    const char* line_start = error_at_;
    while (line_start != begin_ && line_start[-1] != '\n') --line_start;
    return static_cast<std::size_t>(error_at_ - line_start);
}

void TextSource::skip_ws() noexcept {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

// Skips white space but leaves the first byte of the value unread. The read methods rely on this:
// they look at that byte without skipping space or checking for the end of the text.
Kind TextSource::peek() {
    if (failed_) return Kind::invalid;
    skip_ws();
    if (p_ == end_) {
        fail_at(end_, "EOF while parsing a value");
        return Kind::invalid;
    }
    switch (*p_) {
        case 'n':
            return Kind::null;
        case 't':
        case 'f':
            return Kind::boolean;
        case '"':
            return Kind::string;
        case '[':
            return Kind::array;
        case '{':
            return Kind::object;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return Kind::number;
        default:
            fail_next("expected value");
            return Kind::invalid;
    }
}

bool TextSource::literal(std::string_view word) {
    for (char c : word) {
        if (p_ == end_) return fail_at(end_, "EOF while parsing a value");
        if (*p_ != c) return fail_next("expected ident");
        ++p_;
    }
    return true;
}

bool TextSource::read_null() {
    return literal("null");
}

// The first letter alone picks the word to match, so the value in out counts only if the call
// succeeds.
bool TextSource::read_bool(bool& out) {
    out = *p_ == 't';
    return literal(out ? "true" : "false");
}

bool TextSource::read_number(Number& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return fail_at(end_, "EOF while parsing a value");
    std::uint64_t u = 0;
    bool overflow = false;
    // A leading zero must stand alone: 0 and 0.5 are accepted, 01 is refused.
    if (*p_ == '0') {
        ++p_;
        if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return fail_next("invalid number");
    } else if (*p_ >= '1' && *p_ <= '9') {
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            const auto d = static_cast<unsigned>(*p_ - '0');
            // Tests u * 10 + d against the maximum without computing it. At u =
            // 1844674407370955161 a 5 still fits and gives 18446744073709551615, while a 6
            // overflows. After that u has wrapped and is no longer used, since the number is
            // converted as floating point.
            if (u > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
            u = u * 10 + d;
            ++p_;
        }
    } else {
        return fail_next("invalid number");
    }
    bool is_float = overflow;
    if (p_ != end_ && *p_ == '.') {
        is_float = true;
        ++p_;
        if (p_ == end_) return fail_at(end_, "EOF while parsing a value");
        if (*p_ < '0' || *p_ > '9') return fail_next("invalid number");
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        is_float = true;
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) return fail_at(end_, "EOF while parsing a value");
        if (*p_ < '0' || *p_ > '9') return fail_next("invalid number");
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (!is_float) {
        if (!negative) {
            out.type = Number::unsigned_int;
            out.u = u;
            return true;
        }
        // The bound is 2^63, one more than the largest positive int64, so that
        // -9223372036854775808 stays an integer. Negating in unsigned arithmetic avoids signed
        // overflow: for -5, 0 - 5 wraps to 2^64 - 5, which converts to -5. Anything lower falls
        // through to floating point.
        if (u != 0 && u <= (std::uint64_t{1} << 63)) {
            out.type = Number::signed_int;
            out.i = static_cast<std::int64_t>(0 - u);
            return true;
        }
        // Integers have no negative zero, so -0 becomes a floating value to keep its sign.
        if (u == 0) {
            out.type = Number::floating;
            out.f = -0.0;
            return true;
        }
    }
    out.type = Number::floating;
    // Converts again from the first byte, sign included, as the digits gathered in u leave out the
    // fraction and exponent.
    auto r = std::from_chars(start, p_, out.f);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        bool tiny = false;
        // from_chars reports both cases with the same code, so a minus sign in the exponent
        // decides: 1e-400 reads as 0, 1e400 fails.
        for (const char* q = start; q != p_; ++q)
            if ((*q == 'e' || *q == 'E') && q + 1 != p_ && q[1] == '-') tiny = true;
        if (!tiny) return fail("number out of range");
        out.f = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc{}) {
        return fail("invalid number");
    }
    return true;
}

// Decodes one escape, with the cursor on its backslash, and appends the result to out as UTF-8.
bool TextSource::scan_escape(std::string& out) {
    ++p_;  // the backslash
    if (p_ == end_) return fail_at(end_, "EOF while parsing a string");
    const char c = *p_++;
    switch (c) {
        case '"':
            out.push_back('"');
            return true;
        case '\\':
            out.push_back('\\');
            return true;
        case '/':
            out.push_back('/');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return fail("invalid escape");
    }
    // Reads exactly four hex digits, shifting each into the low four bits: 00e9 gives 0xE9.
    auto hex4 = [&](unsigned& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) return fail_at(end_, "EOF while parsing a string");
            const int h = hex_value(*p_++);
            if (h < 0) return fail("invalid escape");
            v = (v << 4) | static_cast<unsigned>(h);
        }
        return true;
    };
    unsigned cp;
    if (!hex4(cp)) return false;
    if (text::is_low_surrogate(cp)) return fail("lone leading surrogate in hex escape");
    if (text::is_high_surrogate(cp)) {
        // The length is tested first so that neither byte is read past the end.
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            if (end_ - p_ < 2) return fail_at(end_, "EOF while parsing a string");
            return fail("unexpected end of hex escape");
        }
        p_ += 2;
        unsigned low;
        if (!hex4(low)) return false;
        if (!text::is_low_surrogate(low)) return fail("lone leading surrogate in hex escape");
        cp = text::combine_surrogates(cp, low);
    }
    text::append_utf8(out, cp);
    return true;
}

// Takes a target string, a view, or both; at least one must be given. With a target the text is
// copied there. With only a view, nothing is copied until an escape forces the use of the scratch
// buffer, which the next string scan clears.
bool TextSource::scan_string(std::string* out, std::string_view* view) {
    ++p_;  // opening quote
    std::string& buf = out ? *out : scratch_;
    buf.clear();
    bool buffered = out != nullptr;
    // Start of the stretch not yet copied. For a\nb, "a" is copied at the backslash, the escape
    // adds the newline, the stretch restarts at b, and the closing quote copies "b".
    const char* run = p_;
    for (;;) {
        while (p_ != end_ && !kStop[static_cast<unsigned char>(*p_)]) ++p_;
        if (p_ == end_) return fail_at(end_, "EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            if (buffered) {
                buf.append(run, p_);
                if (view) *view = buf;
            } else {
                *view = std::string_view(run, static_cast<std::size_t>(p_ - run));
            }
            ++p_;
            return true;
        }
        // Valid sequences are stepped over whole and stay part of the current stretch.
        if (c >= 0x80) {
            const int n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                        reinterpret_cast<const unsigned char*>(end_));
            if (n == 0) return fail_next("invalid UTF-8 in string");
            p_ += n;
            continue;
        }
        if (c < 0x20) return fail_next("control character (\\u0000-\\u001F) found while parsing a string");
        buf.append(run, p_);
        buffered = true;
        if (!scan_escape(buf)) return false;
        run = p_;
    }
}

bool TextSource::read_string(std::string& out) {
    return scan_string(&out, nullptr);
}

bool TextSource::read_string_view(std::string_view& out) {
    return scan_string(nullptr, &out);
}

// Counts the container as open; the matching decrement happens when next_member or next_element
// consumes its closing bracket, so a container must be walked to its end to keep the depth right.
bool TextSource::enter() {
    ++p_;
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    return true;
}

bool TextSource::begin_object() {
    return enter();
}
bool TextSource::begin_array() {
    return enter();
}

// Pass true for first only on the first call after begin_object, and consume the member's value
// before the next call. The key may lie in the scratch buffer, so copy or compare it before
// reading another string.
int TextSource::next_member(bool first, std::string_view& key) {
    if (failed_) return -1;
    skip_ws();
    if (p_ == end_) return fail_at(end_, "EOF while parsing an object"), -1;
    if (*p_ == '}') {
        ++p_;
        --depth_;
        return 0;
    }
    if (!first) {
        if (*p_ != ',') return fail_next("expected `,` or `}`"), -1;
        ++p_;
        skip_ws();
        if (p_ == end_) return fail_at(end_, "EOF while parsing an object"), -1;
        // Checked after the comma, because the test for a closing brace above would otherwise
        // accept {"a":1,} on the next call.
        if (*p_ == '}') return fail_next("trailing comma"), -1;
    }
    if (*p_ != '"') return fail_next("key must be a string"), -1;
    if (!scan_string(nullptr, &key)) return -1;
    skip_ws();
    if (p_ == end_) return fail_at(end_, "EOF while parsing an object"), -1;
    if (*p_ != ':') return fail_next("expected `:`"), -1;
    ++p_;
    return 1;
}

// Doesn't look at what the element is: in [,1] it returns 1, and the comma is refused when the
// value is peeked.
int TextSource::next_element(bool first) {
    if (failed_) return -1;
    skip_ws();
    if (p_ == end_) return fail_at(end_, "EOF while parsing a list"), -1;
    if (*p_ == ']') {
        ++p_;
        --depth_;
        return 0;
    }
    if (!first) {
        if (*p_ != ',') return fail_next("expected `,` or `]`"), -1;
        ++p_;
        skip_ws();
        if (p_ == end_) return fail_at(end_, "EOF while parsing a list"), -1;
        if (*p_ == ']') return fail_next("trailing comma"), -1;
    }
    return 1;
}

// Skipped values are parsed in full, so malformed text fails here as it would when read.
bool TextSource::skip_value() {
    switch (peek()) {
        case Kind::null:
            return read_null();
        case Kind::boolean: {
            bool b;
            return read_bool(b);
        }
        case Kind::number: {
            Number n;
            return read_number(n);
        }
        case Kind::string: {
            std::string_view v;
            return scan_string(nullptr, &v);
        }
        case Kind::array: {
            if (!begin_array()) return false;
            for (bool first = true;; first = false) {
                const int r = next_element(first);
                // 0 means the array closed properly and the skip succeeded; -1 means an error is
                // already recorded.
                if (r <= 0) return r == 0;
                if (!skip_value()) return false;
            }
        }
        case Kind::object: {
            if (!begin_object()) return false;
            std::string_view key;
            for (bool first = true;; first = false) {
                const int r = next_member(first, key);
                if (r <= 0) return r == 0;
                if (!skip_value()) return false;
            }
        }
        case Kind::invalid:
            return false;
    }
    return false;
}

// The value is consumed even when only its kind is named, so arrays and objects are skipped to
// their end. Check failed() afterwards, since a word can be returned for a value that didn't
// parse.
std::string TextSource::describe_value() {
    switch (peek()) {
        case Kind::null:
            read_null();
            return "null";
        case Kind::boolean: {
            bool b = false;
            read_bool(b);
            return b ? "boolean `true`" : "boolean `false`";
        }
        case Kind::number: {
            Number n;
            if (!read_number(n)) return {};
            if (n.type == Number::unsigned_int) return describe_uint(n.u);
            if (n.type == Number::signed_int) return describe_int(n.i);
            return describe_double(n.f);
        }
        case Kind::string: {
            std::string s;
            read_string(s);
            return describe_string(s);
        }
        case Kind::array:
            skip_value();
            return "sequence";
        case Kind::object:
            skip_value();
            return "map";
        case Kind::invalid:
            return {};
    }
    return {};
}

// Call after the top-level value has been read: in "1 2" the 2 is refused.
bool TextSource::finish() {
    if (failed_) return false;
    skip_ws();
    if (p_ != end_) return fail_next("trailing characters");
    return true;
}

}  // namespace quorv::records

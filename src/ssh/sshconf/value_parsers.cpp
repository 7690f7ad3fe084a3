#include "ssh/sshconf/value_parsers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quorv::ssh::sshconf {
namespace {

constexpr char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// UTF-8 text as Unicode scalar values; a byte that does not start a well-formed sequence stands for
// itself (offset past the scalar range, so it never equals a real character).
std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
            min = 0x10000;
        }
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(0x110000 + b0);
            ++i;
        } else {
            out.push_back(cp);
            i += len;
        }
    }
    return out;
}

template <class T>
std::optional<T> parse_plus_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    T value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> whole_double(std::string_view text) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool glob_match(std::string_view text_utf8, std::string_view pattern_utf8) {
    const std::vector<char32_t> text = scalars(text_utf8);
    const std::vector<char32_t> pattern = scalars(pattern_utf8);
    std::size_t t = 0;
    std::size_t p = 0;
    std::optional<std::size_t> star;  // pattern position of the remembered "*"
    std::size_t mark = 0;             // text position it was remembered at
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p;
            mark = t;
            ++p;
        } else if (star) {
            ++mark;
            t = mark;
            p = *star + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

std::optional<double> parse_time(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double total = 0;
    bool seconds_term_seen = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
        const std::string_view number = text.substr(start, i - start);
        if (number.empty()) return std::nullopt;
        double unit = 1;
        if (i < text.size()) {
            switch (lower(text[i])) {
                case 's':
                    unit = 1;
                    break;
                case 'm':
                    unit = 60;
                    break;
                case 'h':
                    unit = 3600;
                    break;
                case 'd':
                    unit = 86400;
                    break;
                case 'w':
                    unit = 604800;
                    break;
                default:
                    return std::nullopt;
            }
            ++i;
        }
        const bool seconds = unit == 1;
        if (seconds) {
            if (seconds_term_seen) return std::nullopt;
            seconds_term_seen = true;
        }
        if (number.find('.') != std::string_view::npos && (!seconds || !is_digit(number.back()))) {
            return std::nullopt;
        }
        const std::optional<double> value = whole_double(number);
        if (!value) return std::nullopt;
        total += *value * unit;
    }
    return total;
}

std::optional<std::int64_t> parse_size(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    const std::size_t start = i;
    std::size_t dot = std::string_view::npos;
    while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) {
        if (text[i] == '.') {
            if (dot != std::string_view::npos) return std::nullopt;
            dot = i;
        }
        ++i;
    }
    if (i == start) return std::nullopt;
    const std::string_view number = text.substr(start, i - start);
    std::int64_t multiplier = 1;
    if (i < text.size()) {
        if (i + 1 != text.size()) return std::nullopt;
        static constexpr std::string_view letters = "bkmgtpe";
        const std::size_t power = letters.find(lower(text[i]));
        if (power == std::string_view::npos) return std::nullopt;
        multiplier = std::int64_t{1} << (10 * power);
    }
    const std::string_view whole = dot == std::string_view::npos ? number : number.substr(0, dot - start);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : number.substr(dot - start + 1);
    std::int64_t integer = 0;
    if (!whole.empty()) {
        const auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), integer);
        if (ec != std::errc{} || ptr != whole.data() + whole.size()) return std::nullopt;
    }
    std::int64_t product = 0;
    if (__builtin_mul_overflow(integer, multiplier, &product)) return std::nullopt;
    if (multiplier == 1 || fraction.empty()) return product;
    const std::optional<double> part = whole_double(std::string("0.").append(fraction));
    if (!part) return std::nullopt;
    const double scaled = std::trunc(*part * static_cast<double>(multiplier));
    const std::int64_t extra = scaled >= 9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::max()
                                                               : static_cast<std::int64_t>(scaled);
    std::int64_t sum = 0;
    if (__builtin_add_overflow(product, extra, &sum)) return std::nullopt;
    return sum;
}

std::optional<std::uint32_t> parse_ipqos(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 23> words = {{
        {"af11", 40},  {"af12", 48},  {"af13", 56},  {"af21", 72},  {"af22", 80},  {"af23", 88},
        {"af31", 104}, {"af32", 112}, {"af33", 120}, {"af41", 136}, {"af42", 144}, {"af43", 152},
        {"cs0", 0},    {"cs1", 32},   {"cs2", 64},   {"cs3", 96},   {"cs4", 128},  {"cs5", 160},
        {"cs6", 192},  {"cs7", 224},  {"ef", 184},   {"le", 4},     {"va", 176},
    }};
    std::string folded(text);
    for (char& c : folded) c = lower(c);
    for (const auto& [word, value] : words) {
        if (folded == word) return value;
    }
    return parse_decimal_u32(text);
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    return parse_plus_decimal<std::uint32_t>(text);
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    return parse_plus_decimal<std::uint64_t>(text);
}

std::optional<int> parse_log_level(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, int>, 9> levels = {{
        {"quiet", 0},
        {"fatal", 1},
        {"error", 2},
        {"info", 3},
        {"verbose", 4},
        {"debug", 5},
        {"debug1", 5},
        {"debug2", 6},
        {"debug3", 7},
    }};
    std::string folded(text);
    for (char& c : folded) c = lower(c);
    for (const auto& [word, level] : levels) {
        if (folded == word) return level;
    }
    return std::nullopt;
}

}  // namespace quorv::ssh::sshconf

#include "wsl/console_output.hpp"

#include <cstddef>
#include <cstdint>

#include "text/utf8.hpp"

namespace quorv::wsl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool looks_like_utf16le(std::string_view bytes) {
    if (bytes.size() < 2) return false;
    if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        return true;
    std::size_t zeros = 0;
    for (std::size_t i = 1; i < bytes.size(); i += 2)
        if (bytes[i] == 0) ++zeros;
    return zeros * 2 >= bytes.size() / 2;
}

// Whole 16-bit units only; an odd last byte is ignored. Unpaired surrogates become U+FFFD.
std::string decode_utf16le(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text::append_utf8(out,
                                  0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        text::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : static_cast<char32_t>(u));
    }
    return out;
}

}  // namespace

std::string decode_console_output(std::string_view bytes) {
    std::string decoded = looks_like_utf16le(bytes) ? decode_utf16le(bytes) : text::decode_utf8_lossy(bytes);
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::size_t start = 0;
    while (std::string_view(decoded).substr(start).starts_with(kBom)) start += kBom.size();
    std::string out;
    out.reserve(decoded.size() - start);
    for (std::size_t i = start; i < decoded.size(); ++i) {
        if (decoded[i] == '\r' && i + 1 < decoded.size() && decoded[i + 1] == '\n') continue;
        out.push_back(decoded[i]);
    }
    return out;
}

}  // namespace quorv::wsl

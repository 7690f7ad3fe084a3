#include "wsl/console_output.hpp"

#include <cstddef>
#include <cstdint>

#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace quorv::wsl {

namespace {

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
    return text::decode_utf16le_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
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

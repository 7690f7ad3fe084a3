#include "db/mssql/code_page.hpp"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace quorv::db::mssql {

namespace {

// The UTF-8 flag among the collation's comparison flags (after the 20 bits of the locale).
constexpr std::uint32_t kUtf8Flag = 1U << 26;

std::string_view by_sort_id(std::uint8_t id) {
    if (id >= 30 && id <= 34) return "CP437";
    if (id >= 40 && id <= 49) return "CP850";
    if (id >= 50 && id <= 61) return "CP1252";
    if (id >= 80 && id <= 96) return "CP1250";
    if (id >= 104 && id <= 108) return "CP1251";
    if (id >= 112 && id <= 124) return id <= 116 ? "CP1253" : "CP1254";
    if (id >= 128 && id <= 130) return "CP1255";
    if (id >= 136 && id <= 138) return "CP1256";
    if (id >= 144 && id <= 146) return "CP1257";
    if (id == 192 || id == 193) return "CP932";
    if (id == 194 || id == 195) return "CP949";
    if (id == 196 || id == 197) return "CP950";
    if (id == 198 || id == 199) return "CP936";
    if (id == 200) return "CP932";
    if (id == 204 || id == 205) return "CP874";
    return {};
}

std::string_view by_language(std::uint32_t lcid) {
    switch (lcid & 0x3FF) {  // the primary language
        case 0x11:
            return "CP932";  // Japanese
        case 0x12:
            return "CP949";  // Korean
        case 0x04:
            return (lcid == 0x0404 || lcid == 0x0C04 || lcid == 0x1404) ? "CP950" : "CP936";  // Chinese
        case 0x1E:
            return "CP874";  // Thai
        case 0x2A:
            return "CP1258";  // Vietnamese
        case 0x19:
        case 0x02:
        case 0x22:
        case 0x23:
        case 0x2F:
        case 0x44:
        case 0x50:
        case 0x6D:
            return "CP1251";  // Russian, Bulgarian, Ukrainian, Belarusian, Macedonian, Tatar, Mongolian,
                              // Bashkir
        case 0x08:
            return "CP1253";  // Greek
        case 0x1F:
        case 0x2C:
        case 0x43:
            return "CP1254";  // Turkish, Azeri, Uzbek
        case 0x0D:
            return "CP1255";  // Hebrew
        case 0x01:
        case 0x20:
        case 0x29:
            return "CP1256";  // Arabic, Urdu, Farsi
        case 0x25:
        case 0x26:
        case 0x27:
            return "CP1257";  // Estonian, Latvian, Lithuanian
        case 0x05:
        case 0x0E:
        case 0x15:
        case 0x18:
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x24:
            return "CP1250";  // Czech, Hungarian, Polish, Romanian, Croatian/Serbian, Slovak, Albanian,
                              // Slovenian
        default:
            return "CP1252";
    }
}

}  // namespace

std::string_view code_page_of(const Collation& collation) {
    if ((collation.info & kUtf8Flag) != 0) return "UTF-8";
    if (collation.sort_id != 0) {
        std::string_view page = by_sort_id(collation.sort_id);
        if (!page.empty()) return page;
    }
    return by_language(collation.info & 0xFFFFF);
}

std::string decode_code_page(std::string_view code_page, std::span<const std::byte> bytes) {
    std::string raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (code_page == "UTF-8") return raw;
    const std::string from(code_page);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
    if (cd == reinterpret_cast<iconv_t>(-1)) return raw;
    std::string out;
    out.resize(raw.size() * 4 + 16);
    char* in = raw.data();
    std::size_t in_left = raw.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) {  // an unmapped byte: U+FFFD in its place
            if (dst_left < 3) break;
            *dst++ = static_cast<char>(0xEF);
            *dst++ = static_cast<char>(0xBF);
            *dst++ = static_cast<char>(0xBD);
            dst_left -= 3;
            ++in;
            --in_left;
            continue;
        }
        break;  // E2BIG cannot happen: four output bytes per input byte is enough for every page
    }
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

}  // namespace quorv::db::mssql

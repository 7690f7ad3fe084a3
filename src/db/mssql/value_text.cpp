/*
 * Converts the raw bytes of one value to the text shown in a cell. The type code selects a helper,
 * which checks the size, rebuilds the number, date or string from its wire layout and formats it.
 * A size or range that does not fit gives an empty cell, the same result as NULL, and not an
 * error. Dates share one path: days are counted from 0001-01-01 and times in nanoseconds since
 * midnight, whatever unit the type stores. A variant unpacks its base type and passes through the
 * same dispatch again.
 */
#include "db/mssql/value_text.hpp"

#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/mssql/code_page.hpp"
#include "db/value_text.hpp"

namespace quorv::db::mssql {

namespace {

using u128 = unsigned __int128;

// Builds the number from the highest byte down, so the bytes 10 27 give 0x2710, which is 10000.
// `n` may be at most 8, and the caller makes sure the range lies inside `b`.
std::uint64_t le(std::span<const std::byte> b, std::size_t from, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i) v = (v << 8) | static_cast<std::uint64_t>(b[from + i - 1]);
    return v;
}

// std::to_string has no overload for 128 bits, so the digits are taken off from the right and put
// in front.
std::string u128_text(u128 v) {
    if (v == 0) return "0";
    std::string s;
    while (v != 0) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return s;
}

// "-" when negative, the integer part, "." and `scale` digits ("0" when the scale is 0).
std::string scaled_text(bool negative, u128 magnitude, unsigned scale) {
    std::string digits = u128_text(magnitude);
    // Pads so that at least one digit stays before the point. Magnitude 5 with scale 4 becomes
    // 00005 and then 0.0005.
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    // A zero gets no minus, even when its sign says negative.
    std::string out = negative && magnitude != 0 ? "-" : "";
    out += digits.substr(0, digits.size() - scale);
    out += '.';
    out += scale == 0 ? std::string("0") : digits.substr(digits.size() - scale);
    return out;
}

std::string money_text(std::int64_t v) {
    const bool negative = v < 0;
    // Negated in 128 bits because the lowest 64-bit value has no positive counterpart in 64 bits.
    // A value of -12345 gives -1.2345.
    const u128 magnitude = negative ? static_cast<u128>(-(static_cast<__int128>(v))) : static_cast<u128>(v);
    return scaled_text(negative, magnitude, 4);
}

std::string two(unsigned v) {
    std::array<char, 8> b{};
    std::snprintf(b.data(), b.size(), "%02u", v % 100);
    return b.data();
}

// Days since 0001-01-01 as YYYY-MM-DD; nothing outside years 1 to 9999.
std::optional<std::string> date_text(std::int64_t days_since_0001) {
    using namespace std::chrono;
    constexpr std::int64_t kTo1970 = 719162;  // days from 0001-01-01 to 1970-01-01
    // sys_days counts from 1970, hence the shift; day 0 comes out as 0001-01-01.
    const sys_days day{days{days_since_0001 - kTo1970}};
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    if (y < 1 || y > 9999) return std::nullopt;
    std::array<char, 16> b{};
    std::snprintf(b.data(), b.size(), "%04d-%02u-%02u", y, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return std::string(b.data());
}

// HH:MM:SS and the fraction rule, from nanoseconds since midnight.
std::optional<std::string> time_text(std::uint64_t ns) {
    constexpr std::uint64_t kDay = 86'400'000'000'000ULL;
    if (ns >= kDay) return std::nullopt;
    const std::uint64_t secs = ns / 1'000'000'000ULL;
    const std::uint64_t frac = ns % 1'000'000'000ULL;
    std::string out = two(static_cast<unsigned>(secs / 3600)) + ":" +
                      two(static_cast<unsigned>(secs / 60 % 60)) + ":" +
                      two(static_cast<unsigned>(secs % 60));
    if (frac != 0) {
        std::array<char, 16> b{};
        // Uses 3, 6 or 9 digits, the fewest that lose nothing: half a second is .500, 120000 ns is
        // .000120 and 1500 ns is .000001500.
        if (frac % 1'000'000 == 0)
            std::snprintf(b.data(), b.size(), ".%03llu", static_cast<unsigned long long>(frac / 1'000'000));
        else if (frac % 1000 == 0)
            std::snprintf(b.data(), b.size(), ".%06llu", static_cast<unsigned long long>(frac / 1000));
        else
            std::snprintf(b.data(), b.size(), ".%09llu", static_cast<unsigned long long>(frac));
        out += b.data();
    }
    return out;
}

std::optional<std::string> date_time_text(std::int64_t days_since_0001, std::uint64_t ns, char sep = ' ') {
    // A time of day that reaches midnight (rounded datetime ticks) moves to the next day.
    constexpr std::uint64_t kDay = 86'400'000'000'000ULL;
    // Whole days are carried over before the time is formatted, since time_text() refuses a full
    // day or more.
    days_since_0001 += static_cast<std::int64_t>(ns / kDay);
    ns %= kDay;
    auto d = date_text(days_since_0001);
    auto t = time_text(ns);
    // After the carry the time is in range, so in practice it is the date that can fail here, by
    // leaving years 1 to 9999.
    if (!d || !t) return std::nullopt;
    return *d + sep + *t;
}

constexpr std::int64_t kTo1900 = 693595;  // days from 0001-01-01 to 1900-01-01

// A time of `scale` (0-7) as nanoseconds: `n` bytes of 10^-scale second units.
std::uint64_t scaled_time_ns(std::span<const std::byte> b, std::size_t n, unsigned scale) {
    std::uint64_t units = le(b, 0, n);
    // Multiplies by ten once for each digit missing to nine, so 3 units at scale 7 are 300 ns.
    // With the sizes from time_bytes() the product stays well within 64 bits.
    for (unsigned s = scale; s < 9; ++s) units *= 10;
    return units;
}

std::size_t time_bytes(unsigned scale) {
    // The size grows with the number of units in a day: at scale 2 there are 8,640,000, which fit
    // in 3 bytes. A scale above 7 also gives 5, so callers must check the scale themselves.
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

std::string guid_text(std::span<const std::byte> b) {
    // The first three groups are little-endian, the last two in byte order.
    constexpr std::array<int, 16> order{3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        // `order` names the source byte for each output position, so the text starts with byte 3.
        // The dashes fall by output position and give groups of 8, 4, 4, 4 and 12 digits.
        const auto v = static_cast<unsigned>(b[static_cast<std::size_t>(order[i])]);
        out += kHex[v >> 4];
        out += kHex[v & 0xF];
    }
    return out;
}

Cell integer_text(std::span<const std::byte> v) {
    // The width comes from the value and not from the type code, which lets the fixed types and
    // the nullable intn share this code.
    switch (v.size()) {
        case 1:
            // The one-byte integer is unsigned while the wider ones are signed: FF is 255, but FF
            // FF is -1.
            return std::to_string(static_cast<unsigned>(v[0]));
        case 2:
            return std::to_string(static_cast<std::int16_t>(le(v, 0, 2)));
        case 4:
            return std::to_string(static_cast<std::int32_t>(le(v, 0, 4)));
        case 8:
            return std::to_string(static_cast<std::int64_t>(le(v, 0, 8)));
        default:
            return std::nullopt;
    }
}

Cell float_text(std::span<const std::byte> v) {
    // The bits are reinterpreted, not converted as a number. The width chooses float or double, so
    // a 4-byte value is formatted as a float and shows no digits that come from widening.
    if (v.size() == 4) return shortest_decimal(std::bit_cast<float>(static_cast<std::uint32_t>(le(v, 0, 4))));
    if (v.size() == 8) return shortest_decimal(std::bit_cast<double>(le(v, 0, 8)));
    return std::nullopt;
}

Cell money_value(std::span<const std::byte> v) {
    if (v.size() == 4) return money_text(static_cast<std::int32_t>(le(v, 0, 4)));
    if (v.size() == 8) {
        // The eight-byte form sends its high half first, with each half little-endian, so it
        // cannot be read as one number. The bytes 00 00 00 00 10 27 00 00 give 10000, shown as
        // 1.0000.
        const std::uint64_t high = le(v, 0, 4);
        const std::uint64_t low = le(v, 4, 4);
        return money_text(static_cast<std::int64_t>((high << 32) | low));
    }
    return std::nullopt;
}

Cell datetime_value(std::span<const std::byte> v) {
    if (v.size() == 4) {  // smalldatetime: days since 1900 and minutes
        // The days are unsigned here, so this form cannot go before 1900. Day 0 with 90 minutes is
        // 1900-01-01 01:30:00.
        const auto days = static_cast<std::int64_t>(le(v, 0, 2));
        const std::uint64_t minutes = le(v, 2, 2);
        return date_time_text(kTo1900 + days, minutes * 60'000'000'000ULL);
    }
    if (v.size() == 8) {  // datetime: days since 1900 and 1/300 s ticks, shown as whole milliseconds
        // The days are signed in this form, so -1 is 1899-12-31.
        const auto days = static_cast<std::int64_t>(static_cast<std::int32_t>(le(v, 0, 4)));
        const std::uint64_t ticks = le(v, 4, 4);
        // Rounds to the nearest millisecond in whole numbers: ticks 1, 2 and 3 give 3, 7 and 10
        // ms.
        const std::uint64_t ms = (ticks * 10 + 1) / 3;
        return date_time_text(kTo1900 + days, ms * 1'000'000ULL);
    }
    return std::nullopt;
}

Cell decimal_value(std::span<const std::byte> v, unsigned scale) {
    // One sign byte and at most 16 bytes of magnitude, which is as much as the 128-bit number can
    // hold.
    if (v.size() < 2 || v.size() > 17) return std::nullopt;
    // The sign byte is 0 for a negative number.
    const bool negative = static_cast<unsigned>(v[0]) == 0;
    u128 magnitude = 0;
    // Goes from the last byte, the highest, down to index 1 and leaves out the sign. The bytes 01
    // 39 30 00 00 with scale 2 give 12345 and so 123.45.
    for (std::size_t i = v.size() - 1; i >= 1; --i)
        magnitude = (magnitude << 8) | static_cast<unsigned>(v[i]);
    return scaled_text(negative, magnitude, scale);
}

Cell variant_value(std::span<const std::byte> v) {
    if (v.size() < 2) return std::nullopt;
    ByteReader r(v);
    TypeInfo base;
    base.code = r.u8();
    const std::uint8_t props = r.u8();
    // The data starts after the code, the property count and that many property bytes. This start
    // is used below however many properties are read, so those without a use here, such as a
    // maximum length, are passed over.
    const std::size_t data_from = 2 + props;
    // A start equal to the size is allowed and means an empty value.
    if (data_from > v.size()) return std::nullopt;
    switch (base.code) {
        case type::timen:
        case type::datetime2:
        case type::datetimeoffsetn:
            base.scale = r.u8();
            break;
        case type::decimaln:
        case type::numericn:
            base.precision = r.u8();
            base.scale = r.u8();
            break;
        case type::bigvarchar:
        case type::bigchar:
        case type::nvarchar:
        case type::nchar:
            base.collation.info = r.u32le();
            base.collation.sort_id = r.u8();
            break;
        default:
            break;
    }
    // Framing and length stay at their defaults because the conversion does not look at them. A
    // variant nested in a variant still ends, as each level takes at least two bytes off the data.
    return mssql_value_text(base, v.subspan(data_from));
}

}  // namespace

Cell mssql_value_text(const TypeInfo& info, std::span<const std::byte> v) {
    switch (info.code) {
        case type::null:
            return std::nullopt;
        case type::int1:
        case type::int2:
        case type::int4:
        case type::int8:
        case type::intn:
            return integer_text(v);
        case type::bit:
        case type::bitn:
            if (v.size() != 1) return std::nullopt;
            return std::string(static_cast<unsigned>(v[0]) != 0 ? "1" : "0");
        case type::float4:
        case type::float8:
        case type::floatn:
            return float_text(v);
        case type::money:
        case type::money4:
        case type::moneyn:
            return money_value(v);
        case type::datetime:
        case type::datetime4:
        case type::datetimen:
            return datetime_value(v);
        case type::decimaln:
        case type::numericn:
            return decimal_value(v, info.scale);
        case type::guid:
            if (v.size() != 16) return std::nullopt;
            return guid_text(v);
        case type::daten:
            if (v.size() != 3) return std::nullopt;
            // Three bytes can count past year 9999; date_text() then gives nothing.
            return date_text(static_cast<std::int64_t>(le(v, 0, 3)));
        case type::timen: {
            const std::size_t n = time_bytes(info.scale);
            // The scale decides how many bytes a time must have, so a value that disagrees with
            // its declared scale is refused.
            if (v.size() != n || info.scale > 7) return std::nullopt;
            return time_text(scaled_time_ns(v, n, info.scale));
        }
        case type::datetime2: {
            const std::size_t n = time_bytes(info.scale);
            if (v.size() != n + 3 || info.scale > 7) return std::nullopt;
            // The time comes first and the three-byte date after it: at scale 7 the date starts at
            // byte 5 of 8.
            return date_time_text(static_cast<std::int64_t>(le(v, n, 3)), scaled_time_ns(v, n, info.scale));
        }
        case type::datetimeoffsetn: {
            const std::size_t n = time_bytes(info.scale);
            if (v.size() != n + 5 || info.scale > 7) return std::nullopt;
            // The offset is in signed minutes and sits behind the time and the three date bytes.
            const auto offset = static_cast<std::int16_t>(le(v, n + 3, 2));
            // The stored date and time are UTC; the text shows the local time at the offset.
            const auto ns = static_cast<std::int64_t>(scaled_time_ns(v, n, info.scale)) +
                            static_cast<std::int64_t>(offset) * 60'000'000'000LL;
            constexpr std::int64_t kDay = 86'400'000'000'000LL;
            std::int64_t days = static_cast<std::int64_t>(le(v, n, 3)) + ns / kDay;
            std::int64_t rest = ns % kDay;
            // Division rounds toward zero, so a time before midnight leaves a negative rest that
            // must borrow a day. 01:00 UTC at -120 minutes gives minus one hour, which becomes
            // 23:00 on the day before.
            if (rest < 0) {
                rest += kDay;
                --days;
            }
            auto text = date_time_text(days, static_cast<std::uint64_t>(rest), 'T');
            if (!text) return std::nullopt;
            // The sign is written separately, so hours and minutes are split from the absolute
            // value: -90 gives -01:30.
            const int magnitude = offset < 0 ? -offset : offset;
            return *text + (offset < 0 ? "-" : "+") + two(static_cast<unsigned>(magnitude / 60)) + ":" +
                   two(static_cast<unsigned>(magnitude % 60));
        }
        case type::bigvarbin:
        case type::bigbinary:
        case type::image:
        case type::udt:
            return hex_text(v);
        case type::bigvarchar:
        case type::bigchar:
        case type::text:
            // These bytes are in the code page that belongs to the column's collation, so the
            // collation must have been read with the type.
            return decode_code_page(code_page_of(info.collation), v);
        case type::nvarchar:
        case type::nchar:
        case type::ntext:
        case type::xml:
            // These are UTF-16 whatever the collation says, so it is not consulted.
            return utf8_from_utf16le(v);
        case type::ssvariant:
            return variant_value(v);
        default:
            // A variant can arrive here with a base code that has no case above; its cell stays
            // empty.
            return std::nullopt;
    }
}

}  // namespace quorv::db::mssql

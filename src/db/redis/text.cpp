/*
 * Turns what a Redis server sends into text and structures for display, and key bytes into hex and
 * back. The INFO and keyspace parsers share one line splitter and one strict number reader, and
 * they skip lines they cannot read instead of failing. The functions keep no state between calls.
 * Only redis_value_text reaches outside for layout, handing the reply kinds it does not treat
 * itself to the console formatter.
 */
#include "db/redis/text.hpp"

#include <algorithm>
#include <charconv>

#include "db/redis/command_line.hpp"
#include "text/utf8.hpp"

namespace quorv::db::redis {

namespace {

// Lines split at LF, a CR before it dropped, each trimmed of white space.
std::vector<std::string_view> info_lines(std::string_view text) {
    // The lines are views into `text`, which must outlive them. Empty text gives one empty line,
    // and a final LF gives an empty last line, so callers have to tolerate blanks.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(text::trim_white_space(line));
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// The whole text must be the number: "12x", " 12", "+12" and a value too large for T all give
// nothing. A leading minus is read only when T is signed.
template <class T>
std::optional<T> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// The password codes are looked for anywhere in the text, a redirection only at its start. "MOVED
// 3999 node:6381" becomes kClusterMoved followed by "node:6381."; one without a node leaves the
// loop and is returned unchanged.
std::string redis_error_text(std::string_view error) {
    if (error.find("NOAUTH") != std::string_view::npos || error.find("WRONGPASS") != std::string_view::npos)
        return std::string(kWantsPassword);
    // A cluster node's redirection: "MOVED <slot> <host:port>" or "ASK <slot> <host:port>".
    for (const std::string_view code : {std::string_view("MOVED "), std::string_view("ASK ")}) {
        if (!error.starts_with(code)) continue;
        std::string_view rest = error.substr(code.size());
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) break;
        const std::string_view node = text::trim_white_space(rest.substr(space + 1));
        if (node.empty()) break;
        return std::string(code == "MOVED " ? kClusterMoved : kClusterAsk) + std::string(node) + ".";
    }
    return std::string(error);
}

// Bulk bytes need not be UTF-8, so they are decoded with losses; for the exact bytes, use the
// reply itself. Nil, errors and aggregates take their console form.
std::string redis_value_text(const Reply& reply) {
    switch (reply.kind) {
        case Reply::Kind::integer:
            return std::to_string(reply.integer);
        case Reply::Kind::bulk:
            return text::decode_utf8_lossy(reply.text);
        case Reply::Kind::simple:
            return reply.text;
        default:
            return format_redis_reply(reply);
    }
}

// Anything that is not a whole number in range falls back to database 0: "+3" gives 3, "-1" gives
// -1, "3a" gives 0. The plus is removed because the number reader does not accept it.
std::int64_t redis_database_number(const std::optional<std::string>& field) {
    if (!field || field->empty()) return 0;
    std::string_view text = *field;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // Read with the sign so that the most negative value fits.
    const std::string signed_text = (negative ? "-" : "") + std::string(text);
    return decimal<std::int64_t>(signed_text).value_or(0);
}

// Sections and fields keep the server's order, repeats included. Fields before the first heading
// go under "Server", and a value is cut at the first colon only, so "a:b:c" gives "a" and "b:c".
InfoSections parse_redis_info(std::string_view text) {
    InfoSections sections;
    for (std::string_view line : info_lines(text)) {
        if (line.size() >= 2 && line[0] == '#' && line[1] == ' ') {
            sections.emplace_back(std::string(line.substr(2)), InfoPairs{});
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (sections.empty()) sections.emplace_back("Server", InfoPairs{});
        sections.back().second.emplace_back(std::string(line.substr(0, colon)),
                                            std::string(line.substr(colon + 1)));
    }
    return sections;
}

// "db0:keys=5,expires=1" gives the pair 0 and 5. Lines without a readable index or key count are
// left out.
std::vector<std::pair<std::int64_t, std::uint64_t>> parse_keyspace(std::string_view text,
                                                                   std::int64_t default_db) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> out;
    for (std::string_view line : info_lines(text)) {
        if (line.substr(0, 2) != "db") continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto index = decimal<std::int64_t>(line.substr(2, colon - 2));
        // The number reader would take "-1", hence the sign test. It comes after the index test,
        // which proves that there is a character at position 2.
        if (!index || line[2] == '+' || line[2] == '-') continue;
        std::optional<std::uint64_t> keys;
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            // The last "keys=" of a line decides: if it cannot be read, it clears an earlier count
            // and the line is dropped.
            if (item.substr(0, 5) == "keys=") keys = decimal<std::uint64_t>(item.substr(5));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (!keys) continue;
        out.emplace_back(*index, *keys);
    }
    // The default database is listed with 0 keys when the text does not mention it, so the result
    // is never empty.
    if (std::none_of(out.begin(), out.end(), [&](const auto& entry) { return entry.first == default_db; }))
        out.emplace_back(default_db, 0);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// The first of the two fields in section order wins; with neither, the name stands without a
// version.
std::string redis_version_text(const InfoSections& sections) {
    for (const auto& [name, pairs] : sections) {
        for (const auto& [field, value] : pairs) {
            if (field == "redis_version") return "Redis " + value;
            if (field == "valkey_version") return "Valkey " + value;
        }
    }
    return "Redis";
}

// One map for each non-empty line, even when none of its pieces has an equals sign. "name=" is
// kept with an empty value, and a repeated field keeps its first value, since emplace does not
// overwrite.
std::vector<std::map<std::string, std::string>> parse_client_list(std::string_view text) {
    std::vector<std::map<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Moved on before the blank-line check, or a blank line would be read forever.
        start = end + 1;
        if (line.empty()) continue;
        std::map<std::string, std::string> fields;
        std::size_t at = 0;
        while (at <= line.size()) {
            std::size_t space = line.find(' ', at);
            if (space == std::string_view::npos) space = line.size();
            const std::string_view piece = line.substr(at, space - at);
            const std::size_t eq = piece.find('=');
            if (eq != std::string_view::npos)
                fields.emplace(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
            at = space + 1;
        }
        out.push_back(std::move(fields));
    }
    return out;
}

// Valid UTF-8 comes back unchanged; otherwise only the malformed bytes are escaped, so the bytes
// 61 ff show as a\xff. A valid key may contain those same four characters literally, so this text
// cannot be turned back into bytes reliably; redis_key_bytes serves for that.
std::string redis_key_text(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 16);
    for (std::size_t at = 0; at < bytes.size();) {
        if (auto point = text::well_formed_code_point_at(bytes, at)) {
            out.append(bytes.substr(at, point->length));
            at += point->length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        out += "\\x";
        out.push_back(kHex[byte >> 4U]);
        out.push_back(kHex[byte & 0x0fU]);
    }
    return out;
}

// No value means the key's text is already exact. Otherwise every byte becomes two digits, 61 ff
// giving "61ff", which bytes_of_hex reverses.
std::optional<std::string> redis_key_bytes(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Through unsigned char, because a negative char would shift to an index outside the
        // table.
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kHex[byte >> 4U]);
        out.push_back(kHex[byte & 0x0fU]);
    }
    return out;
}

// Takes digits of either case. An odd length or any other character refuses the whole text, while
// empty input gives an empty string, not nothing.
std::optional<std::string> bytes_of_hex(std::string_view digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = value(digits[i]);
        const int low = value(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

}  // namespace quorv::db::redis

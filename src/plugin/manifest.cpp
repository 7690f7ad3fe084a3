/*
 * Turns the text of a plug-in manifest into a PluginManifest by a UTF-8 check, a rewrite to pure
 * ASCII TOML, the toml++ parse, and a conversion to JSON from which the shared record reader fills
 * the struct. The rewrite has to stand between the check and the parse, because it decodes code
 * points from valid UTF-8 and the parser must see only its output. A failed check, parse or record
 * read comes back as an error Result. The time limit of a hook call is derived here too, from an
 * optional manifest field.
 */
#include "plugin/manifest.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <sstream>
#include <string>
// The reader is Debian's compiled library (as pkg-config says), also where the build does not pass
// its flags (the fuzz targets).
#ifndef TOML_HEADER_ONLY
#define TOML_HEADER_ONLY 0
#endif
#ifndef TOML_SHARED_LIB
// Both macros have to be set before the include below, since toml++ reads them while its header is
// preprocessed.
#define TOML_SHARED_LIB 1
#endif
#include <toml++/toml.h>

#include "records/records.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

namespace json = boost::json;

namespace {

// The TOML value as the JSON value the record reader takes (dates and times as their text).
json::value json_of(const toml::node& node) {
    // Tables and arrays recurse, so the JSON keeps the shape of the document, including keys that
    // no manifest field matches.
    if (const auto* table = node.as_table()) {
        json::object out;
        for (const auto& [key, value] : *table) out[std::string(key.str())] = json_of(value);
        return out;
    }
    if (const auto* array = node.as_array()) {
        json::array out;
        for (const auto& value : *array) out.push_back(json_of(value));
        return out;
    }
    if (const auto* text = node.as_string()) return json::value(text->get());
    if (const auto* integer = node.as_integer()) return json::value(integer->get());
    if (const auto* floating = node.as_floating_point()) return json::value(floating->get());
    if (const auto* boolean = node.as_boolean()) return json::value(boolean->get());
    std::string text;
    if (const auto* date = node.as_date())
        text = (std::ostringstream{} << date->get()).str();
    else if (const auto* time = node.as_time())
        text = (std::ostringstream{} << time->get()).str();
    else if (const auto* stamp = node.as_date_time())
        text = (std::ostringstream{} << stamp->get()).str();
    return json::value(text);
}

void append_escape(std::string& out, char32_t c) {
    out += c <= 0xFFFF ? fmt::format("\\u{:04X}", static_cast<std::uint32_t>(c))
                       : fmt::format("\\U{:08X}", static_cast<std::uint32_t>(c));
}

// The document with every character beyond ASCII out of the TOML reader's whitespace checks:
// toml++ 3.3.0 reaches an unreachable branch (undefined behaviour) when it asks whether some of
// them are whitespace. In strings they become escapes of the same value (a literal string becomes
// the equal basic string), in comments "?", elsewhere (never valid TOML) "?" as well.
std::string ascii_only(std::string_view text) {
    // A byte order mark left in place would be met in the normal state and turned into "?", which
    // would make a valid document unparsable.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string out;
    // The extra quarter is only a guess at the growth through escapes; the string still grows when
    // it is exceeded.
    out.reserve(text.size() + text.size() / 4);
    std::size_t i = 0;
    const auto code_point = [&](std::size_t at, std::size_t& length) {
        const text::CodePoint cp = text::code_point_at(text, at);
        length = cp.length;
        return cp.value;
    };
    enum class In { normal, comment, basic, multi_basic, literal, multi_literal };
    In in = In::normal;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Bytes beyond ASCII are dealt with before the state switch, so the cases below compare
        // ASCII characters only. The whole code point is consumed at once: a two-byte character in
        // a comment gives one "?".
        if (byte >= 0x80) {
            std::size_t length = 1;
            const char32_t value = code_point(i, length);
            if (in == In::normal || in == In::comment)
                out += '?';
            else
                append_escape(out, value);
            // At least one byte is consumed, so the loop ends even if a length of 0 comes back.
            i += std::max<std::size_t>(length, 1);
            continue;
        }
        const std::string_view rest = text.substr(i);
        switch (in) {
            case In::normal:
                // "#" opens a comment only in this state; inside a string it is ordinary text. The
                // character itself is copied at the end of the case.
                if (c == '#') in = In::comment;
                // Triple quotes are tested before the single quote, which would otherwise take the
                // first of the three as the start of a one-line string.
                if (rest.substr(0, 3) == "\"\"\"") {
                    out += "\"\"\"";
                    i += 3;
                    in = In::multi_basic;
                    continue;
                }
                if (rest.substr(0, 3) == "'''") {
                    out += "\"\"\"";
                    i += 3;
                    in = In::multi_literal;
                    continue;
                }
                if (c == '"') in = In::basic;
                if (c == '\'') {
                    out += '"';
                    ++i;
                    in = In::literal;
                    continue;
                }
                out += c;
                break;
            case In::comment:
                if (c == '\n') in = In::normal;
                out += c;
                break;
            case In::basic:
            case In::multi_basic:
                if (c == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80) {
                    out += text.substr(i, 2);
                    i += 2;
                    continue;
                }
                if (in == In::multi_basic && rest.substr(0, 3) == "\"\"\"") {
                    out += "\"\"\"";
                    i += 3;
                    in = In::normal;
                    continue;
                }
                // A line break ends the state of an unclosed one-line string too, so the following
                // lines are scanned normally. The break is copied, which leaves the error for the
                // parser to report.
                if (in == In::basic && (c == '"' || c == '\n')) in = In::normal;
                out += c;
                break;
            case In::literal:
            case In::multi_literal:
                if (in == In::multi_literal && rest.substr(0, 3) == "'''") {
                    out += "\"\"\"";
                    i += 3;
                    in = In::normal;
                    continue;
                }
                if (in == In::literal && c == '\'') {
                    out += '"';
                    ++i;
                    in = In::normal;
                    continue;
                }
                if (in == In::literal && c == '\n') in = In::normal;
                // Both characters are plain text in a literal string but syntax in the basic
                // string written instead, so 'C:\x' becomes "C:\\x".
                if (c == '\\' || c == '"') out += '\\';
                out += c;
                break;
        }
        ++i;
    }
    return out;
}

}  // namespace

Result<PluginManifest> read_manifest(std::string_view text) {
    if (!text::is_valid_utf8(text)) return make_error("stream did not contain valid UTF-8");
    const std::string safe = ascii_only(text);
    toml::table document;
    try {
        document = toml::parse(safe);
    } catch (const toml::parse_error& error) {
        // The position refers to the rewritten text. Its line number fits the input because line
        // breaks are copied one for one.
        const toml::source_position where = error.source().begin;
        return make_error(std::string(error.description()) + " at line " + std::to_string(where.line) +
                          " column " + std::to_string(where.column));
    }
    return records::from_value<PluginManifest>(json_of(document));
}

std::chrono::milliseconds hook_time_limit(const PluginManifest& manifest) {
    constexpr std::uint64_t kDefault = 5000;
    constexpr std::uint64_t kCeiling = 30000;
    // A missing value gives 5000, 1200 stays 1200 and 45000 becomes 30000. The cap also keeps the
    // cast to a signed type below in range, however large the manifest's number is.
    const std::uint64_t ms = std::min(manifest.hook_timeout_ms.value_or(kDefault), kCeiling);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace quorv::plugin

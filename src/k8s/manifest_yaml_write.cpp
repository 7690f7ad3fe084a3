#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "k8s/manifest_yaml.hpp"

namespace quorv::k8s {

namespace {

using Type = ManifestNode::Type;

// Words that some YAML reader (1.2 core, or 1.1 as older tools read) takes for null or a boolean.
constexpr std::array<std::string_view, 10> kSpecialWords = {"null", "true", "false", "yes", "no",
                                                            "on",   "off",  "y",     "n",   "~"};

bool lower_equals(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// Code points that YAML does not allow raw, or that readers treat as line breaks or marks: C0 but
// tab and LF, DEL, C1 (with NEL), U+2028, U+2029 and U+FEFF. Answers the length of the sequence at
// `i` when it is one of them, else 0.
std::size_t unprintable_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') return 1;
    if (c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < text.size()) {
        const auto d = static_cast<unsigned char>(text[i + 1]);
        if (d >= 0x80 && d <= 0x9F) return 2;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto d = static_cast<unsigned char>(text[i + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;
    }
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBB &&
        static_cast<unsigned char>(text[i + 2]) == 0xBF)
        return 3;
    return 0;
}

bool has_unprintable(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (unprintable_at(text, i) != 0) return true;
    return false;
}

// A literal block holds `text` exactly: several lines, no CR, nothing unprintable, and a first
// line that does not begin with white space (its indentation is what the reader measures).
bool literal_fits(std::string_view text) {
    if (text.find('\n') == std::string_view::npos) return false;
    if (text.front() == ' ' || text.front() == '\t' || text.front() == '\n') return false;
    if (text.find('\r') != std::string_view::npos) return false;
    return !has_unprintable(text);
}

void append_double_quoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default:
                break;
        }
        const std::size_t odd = unprintable_at(text, i);
        if (odd == 0) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The code point of the sequence, as \uXXXX.
        unsigned code = static_cast<unsigned char>(c);
        if (odd == 2) code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
        if (odd == 3)
            code = ((code & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3F);
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 15]);
        i += odd;
    }
    out.push_back('"');
}

void append_indent(std::string& out, std::size_t indent) {
    out.append(indent, ' ');
}

// A literal block whose lines go at `indent`.
void append_literal(std::string& out, std::string_view text, std::size_t indent) {
    std::size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
    out += trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
    out.push_back('\n');
    std::string_view body = text.substr(0, text.size() - (trailing == 0 ? 0 : 1));
    for (;;) {
        const std::size_t end = body.find('\n');
        const std::string_view line = body.substr(0, end);
        if (!line.empty()) {
            append_indent(out, indent);
            out += line;
        }
        out.push_back('\n');
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
}

void append_string(std::string& out, std::string_view text, std::size_t indent) {
    if (!yaml_needs_quotes(text)) {
        out += text;
        out.push_back('\n');
    } else if (literal_fits(text)) {
        append_literal(out, text, indent);
    } else {
        append_double_quoted(out, text);
        out.push_back('\n');
    }
}

// An implicit key ("key: value") holds at most 1024 characters, the ':' included; a reader refuses
// a longer one ("illegal map value"). A key written longer than this goes in the explicit form.
constexpr std::size_t kImplicitKeyBytes = 1000;

std::string written_key(std::string_view key) {
    std::string out;
    if (yaml_needs_quotes(key))
        append_double_quoted(out, key);
    else
        out += key;
    return out;
}

// A scalar or empty collection on the current line, then its line end; a literal block's lines go
// at `indent`.
void append_inline(std::string& out, const ManifestNode& node, std::size_t indent) {
    switch (node.type) {
        case Type::null:
            out += "null\n";
            break;
        case Type::boolean:
        case Type::number:
            out += node.text;
            out.push_back('\n');
            break;
        case Type::string:
            append_string(out, node.text, indent);
            break;
        case Type::mapping:
            out += "{}\n";
            break;
        case Type::sequence:
            out += "[]\n";
            break;
    }
}

void append_sequence(std::string& out, const ManifestNode& node, std::size_t indent, bool inline_first);
void append_mapping(std::string& out, const ManifestNode& node, std::size_t indent, bool inline_first);

// A member's value after its ':' at `indent`: a non-empty collection on the lines below (a
// sequence's items at `sequence_indent`), anything else after a space.
void append_member_value(std::string& out, const ManifestNode& value, std::size_t indent,
                         std::size_t sequence_indent) {
    if (value.type == Type::mapping && !value.members.empty()) {
        out.push_back('\n');
        append_mapping(out, value, indent + 2, false);
    } else if (value.type == Type::sequence && !value.items.empty()) {
        out.push_back('\n');
        append_sequence(out, value, sequence_indent, false);
    } else {
        out.push_back(' ');
        append_inline(out, value, indent + 2);
    }
}

// The members of a non-empty mapping at `indent`; the first on the current line when
// `inline_first` (after a sequence's "- ").
void append_mapping(std::string& out, const ManifestNode& node, std::size_t indent, bool inline_first) {
    bool first = true;
    for (const auto& [key, value] : node.members) {
        if (!(first && inline_first)) append_indent(out, indent);
        first = false;
        const std::string written = written_key(key);
        if (written.size() > kImplicitKeyBytes) {
            // "? key", then ": value" at the key's indentation, a collection below it, indented.
            out += "? ";
            out += written;
            out.push_back('\n');
            append_indent(out, indent);
            out.push_back(':');
            append_member_value(out, value, indent, indent + 2);
            continue;
        }
        out += written;
        out.push_back(':');
        append_member_value(out, value, indent, indent);
    }
}

void append_sequence(std::string& out, const ManifestNode& node, std::size_t indent, bool inline_first) {
    bool first = true;
    for (const ManifestNode& item : node.items) {
        if (!(first && inline_first)) append_indent(out, indent);
        first = false;
        out += "- ";
        if (item.type == Type::mapping && !item.members.empty())
            append_mapping(out, item, indent + 2, true);
        else if (item.type == Type::sequence && !item.items.empty())
            append_sequence(out, item, indent + 2, true);
        else
            append_inline(out, item, indent + 2);
    }
}

}  // namespace

bool yaml_needs_quotes(std::string_view text) {
    if (text.empty()) return true;
    // Indicators, white space, and what may begin a number, a date, a merge key or a document mark.
    static constexpr std::string_view kFirst = "-?:,[]{}#&*!|>'\"%@`~+.<= \t0123456789";
    if (kFirst.find(text.front()) != std::string_view::npos) return true;
    const char last = text.back();
    if (last == ' ' || last == '\t' || last == ':') return true;
    for (const std::string_view word : kSpecialWords)
        if (lower_equals(text, word)) return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\t') return true;
        if (c == ':' && i + 1 < text.size() && text[i + 1] == ' ') return true;
        if (c == '#' && i > 0 && text[i - 1] == ' ') return true;
        if (unprintable_at(text, i) != 0) return true;
    }
    return false;
}

std::string write_yaml(const ManifestNode& node) {
    std::string out;
    if (node.type == Type::mapping && !node.members.empty())
        append_mapping(out, node, 0, false);
    else if (node.type == Type::sequence && !node.items.empty())
        append_sequence(out, node, 0, false);
    else
        append_inline(out, node, 2);
    return out;
}

}  // namespace quorv::k8s

/*
 * Writes texts and JSON values as HCL source. For attribute values, declared_names first collects
 * what the project offers, then value_to_hcl asks is_reference whether a text may stay bare and
 * otherwise has hcl_text quote it. Variable values go through format_variable_value, which takes
 * no declarations and so keeps no interpolation in the strings it quotes. Every quoted form starts
 * from hcl_escape, and template markers are dealt with afterwards. No function keeps state, but a
 * Declared is a snapshot and must be rebuilt after the project changes.
 */
#include "tofu/hcl/values.hpp"

#include <cctype>
#include <vector>

#include "records/json_text.hpp"
#include "text/utf8.hpp"

namespace quorv::tofu {

namespace json = boost::json;

namespace {

bool name_start(char c) {
    // The cast matters: a negative char, as UTF-8 bytes can be, is undefined behaviour for the
    // <cctype> functions.
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool name_char(char c) {
    // "-" belongs to the name, so "a-b" is one step and not a subtraction.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// Splits a traversal "a.b[0].c" into its names; false when it is not one. Index steps "[n]" (decimal)
// count as a step of their own, with the name "[".
bool traversal(std::string_view text, std::vector<std::string_view>& steps) {
    std::size_t i = 0;
    // True at the start and after a dot. It makes "", ".a", "a..b" and "[0]" fail, and a text that
    // ends in a dot fail at the last line.
    bool need_name = true;
    while (i < text.size()) {
        if (need_name) {
            if (!name_start(text[i])) return false;
            const std::size_t start = i;
            while (i < text.size() && name_char(text[i])) ++i;
            // The steps are views into `text`, which must outlive them. Steps found before a
            // failure stay in the vector, so it means something only when the result is true.
            steps.push_back(text.substr(start, i - start));
            need_name = false;
            continue;
        }
        if (text[i] == '.') {
            ++i;
            need_name = true;
            continue;
        }
        if (text[i] == '[') {
            const std::size_t start = ++i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
            // At least one digit and a closing bracket are required: "[]", "[*]" and a quoted key
            // are not accepted.
            if (i == start || i >= text.size() || text[i] != ']') return false;
            ++i;
            // No name can begin with "[", so this marker cannot be mistaken for one. The index
            // itself is dropped, and "a[0][1]" gives three steps.
            steps.push_back("[");
            continue;
        }
        return false;
    }
    return !need_name && !steps.empty();
}

bool one_line(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

// A number as HCL reads one: digits with an optional fraction and exponent, an optional minus.
bool number_literal(std::string_view text) {
    std::size_t i = 0;
    // Moves the shared position past a run of digits and tells whether there was one, so each part
    // of the number continues where the last one stopped. "5." and ".5" both fail for want of
    // digits.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (!digits()) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // The whole text must be used up: "1.5e-3" is a number, "1.5 GB" is not.
    return i == text.size();
}

}  // namespace

std::string hcl_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so a backslash added for a quote is not escaped again: a"b becomes
    // a\"b.
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string hcl_quoted(std::string_view text) {
    return "\"" + hcl_escape(text) + "\"";
}

std::string hcl_literal(std::string_view text) {
    std::string out = "\"";
    const std::string escaped = hcl_escape(text);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        // Escaping adds no "$", "%" or "{", so the markers can be looked for in the escaped text.
        // "${x}" becomes "$${x}", while "$5" and a "$" at the very end stay single.
        if ((c == '$' || c == '%') && i + 1 < escaped.size() && escaped[i + 1] == '{') out += c;
        out += c;
    }
    out += '"';
    return out;
}

Declared declared_names(const TofuProject& project, std::span<const ProviderCatalogEntry> providers,
                        std::span<const ResourceCatalogEntry> resources) {
    Declared d;
    for (const TofuVariable& v : project.variables) d.variables.insert(v.name);
    for (const TofuLocal& l : project.locals) d.locals.insert(l.name);
    for (const TofuModuleConfig& m : project.modules) d.modules.insert(m.name);
    for (const TofuDataSource& s : project.dataSources) d.data.emplace(s.dataType, s.logicalName);
    for (const TofuResourceConfig& r : project.resources) d.resources.emplace(r.resourceType, r.logicalName);
    // Declared under the same condition that turns encryption on; otherwise
    // var.quorv_state_passphrase counts as a reference only if the project itself has a variable
    // of that name.
    if (project.encryption_active()) d.variables.insert(kPassphraseVariable);
    for (const TofuProviderConfig& p : project.providers) {
        // The same rule as provider_local_name; the two must agree, because check_generation
        // checks the secret names built that way.
        const std::size_t slash = p.source.rfind('/');
        const std::string local = slash == std::string::npos ? p.source : p.source.substr(slash + 1);
        for (const ProviderCatalogEntry& e : providers) {
            if (e.id != p.providerId) continue;
            for (const CatalogField& f : e.fields)
                if (f.fieldType == FieldType::sensitive) d.variables.insert(local + "_" + f.name);
            // The first entry with the id decides, as in catalog_entry.
            break;
        }
    }
    for (const TofuResourceConfig& r : project.resources)
        for (const ResourceCatalogEntry& e : resources) {
            if (e.id != r.resourceType) continue;
            for (const CatalogField& f : e.fields)
                if (f.fieldType == FieldType::sensitive)
                    d.variables.insert(r.resourceType + "_" + r.logicalName + "_" + f.name);
            break;
        }
    return d;
}

bool is_reference(std::string_view text, const Declared& declared) {
    std::vector<std::string_view> steps;
    if (!traversal(text, steps)) return false;
    // Tells whether step i exists and is a name rather than an index. str(i) has no bounds check
    // of its own, so it may be called only after name(i) has held.
    const auto name = [&](std::size_t i) { return i < steps.size() && steps[i] != "["; };
    const auto str = [&](std::size_t i) { return std::string(steps[i]); };
    const std::string_view head = steps.front();
    if (head == "var") return name(1) && declared.variables.contains(str(1));
    if (head == "local") return name(1) && declared.locals.contains(str(1));
    // An output must follow the module's name: "module.m" alone is plain text.
    if (head == "module") return name(1) && name(2) && declared.modules.contains(str(1));
    if (head == "data") return name(1) && name(2) && name(3) && declared.data.contains({str(1), str(2)});
    // Any other head is taken as a resource type. "aws_vpc.main.id" passes when that resource is
    // declared; "aws_vpc.main" has no attribute, and in "aws_vpc.main[0].id" the third step is an
    // index, so both are quoted.
    return name(1) && name(2) && declared.resources.contains({str(0), str(1)});
}

std::string hcl_text(std::string_view text, const Declared* declared) {
    const std::string escaped = hcl_escape(text);
    std::string out = "\"";
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if ((c == '$' || c == '%') && i + 1 < escaped.size() && escaped[i + 1] == '{') {
            const std::size_t close = escaped.find('}', i + 2);
            if (c == '$' && declared != nullptr && close != std::string::npos &&
                is_reference(text::trim_white_space(std::string_view(escaped).substr(i + 2, close - i - 2)),
                             *declared)) {
                // With x declared, "a-${var.x}" has i = 2 and close = 9: eight characters are
                // copied unchanged, and the loop's own step then moves past the brace. Without x
                // the "$" is doubled and the rest follows as text.
                out.append(escaped, i, close - i + 1);
                i = close;
                continue;
            }
            out += c;
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string value_to_hcl(const json::value& value, const Declared& declared) {
    switch (value.kind()) {
        case json::kind::bool_:
            return value.get_bool() ? "true" : "false";
        case json::kind::int64:
            return std::to_string(value.get_int64());
        case json::kind::uint64:
            return std::to_string(value.get_uint64());
        case json::kind::double_: {
            std::string out;
            records::append_double(out, value.get_double());
            return out;
        }
        case json::kind::string: {
            const std::string_view text = value.get_string();
            if (text.empty()) return {};
            // The text is not trimmed here, so " var.x" with a leading space becomes a quoted
            // string.
            if (is_reference(text, declared)) return std::string(text);
            return hcl_text(text, &declared);
        }
        default:
            return {};
    }
}

std::string format_variable_value(std::string_view text, TofuVarType type) {
    switch (type) {
        case TofuVarType::number:
            if (number_literal(text)) return std::string(text);
            return hcl_literal(text);
        case TofuVarType::boolean: {
            std::string out(text);
            // Only the copy is lowered: "TRUE" gives true, but "Yes" is quoted with its capital.
            for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (out == "true" || out == "false") return out;
            return hcl_literal(text);
        }
        case TofuVarType::list: {
            if (!text.empty() && text.front() == '[' && one_line(text)) return std::string(text);
            std::string out = "[";
            std::size_t start = 0;
            // Runs once more than there are commas, so the last piece is written too. "a, b" gives
            // ["a", "b"], and "a,,b" keeps its empty middle item.
            for (bool first = true;; first = false) {
                const std::size_t comma = text.find(',', start);
                const std::string_view piece = text::trim_white_space(
                    text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
                if (!first) out += ", ";
                out += hcl_literal(piece);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            return out + "]";
        }
        case TofuVarType::map:
            if (!text.empty() && text.front() == '{' && one_line(text)) return std::string(text);
            return hcl_literal(text);
        case TofuVarType::string:
        default:
            return hcl_literal(text);
    }
}

}  // namespace quorv::tofu

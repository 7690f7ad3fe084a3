#include "tofu/hcl/values.hpp"

#include <cctype>
#include <vector>

#include "records/json_text.hpp"

namespace quorv::tofu {

namespace json = boost::json;

namespace {

bool name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// Splits a traversal "a.b[0].c" into its names; false when it is not one. Index steps "[n]" (decimal)
// count as a step of their own, with the name "[".
bool traversal(std::string_view text, std::vector<std::string_view>& steps) {
    std::size_t i = 0;
    bool need_name = true;
    while (i < text.size()) {
        if (need_name) {
            if (!name_start(text[i])) return false;
            const std::size_t start = i;
            while (i < text.size() && name_char(text[i])) ++i;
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
            if (i == start || i >= text.size() || text[i] != ']') return false;
            ++i;
            steps.push_back("[");
            continue;
        }
        return false;
    }
    return !need_name && !steps.empty();
}

bool resource_type_name(std::string_view name) {
    // A provider's local name, an underscore, and more: aws_vpc, kubernetes_namespace, null_resource.
    const std::size_t underscore = name.find('_');
    if (underscore == 0 || underscore == std::string_view::npos || underscore + 1 == name.size())
        return false;
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) != 0 ||
              std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '_'))
            return false;
    return true;
}

}  // namespace

std::string hcl_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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
        if ((c == '$' || c == '%') && i + 1 < escaped.size() && escaped[i + 1] == '{') out += c;
        out += c;
    }
    out += '"';
    return out;
}

bool is_reference(std::string_view text) {
    std::vector<std::string_view> steps;
    if (!traversal(text, steps)) return false;
    const std::string_view head = steps.front();
    if (head == "var" || head == "local") return steps.size() >= 2 && steps[1] != "[";
    if (head == "module") return steps.size() >= 3 && steps[1] != "[" && steps[2] != "[";
    if (head == "data") return steps.size() >= 4 && steps[1] != "[" && steps[2] != "[" && steps[3] != "[";
    return steps.size() >= 3 && resource_type_name(head) && steps[1] != "[" && steps[2] != "[";
}

std::string value_to_hcl(const json::value& value) {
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
            if (is_reference(text)) return std::string(text);
            return hcl_quoted(text);
        }
        default:
            return {};
    }
}

std::string format_variable_value(std::string_view text, TofuVarType type) {
    switch (type) {
        case TofuVarType::number:
            return std::string(text);
        case TofuVarType::boolean: {
            std::string out(text);
            for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return out;
        }
        case TofuVarType::list:
        case TofuVarType::map:
            if (!text.empty() && (text.front() == '[' || text.front() == '{')) return std::string(text);
            return hcl_quoted(text);
        case TofuVarType::string:
        default:
            return hcl_quoted(text);
    }
}

}  // namespace quorv::tofu

/*
 * Reads what the tool's one-shot commands print into records. The line splitter serves the
 * workspace reader as well as plain lists, while output values go through the shared JSON reader.
 * Missing or oddly typed parts of an output get defaults instead of failing the whole read.
 */
#include "tofu/readers/cli_text.hpp"

#include <boost/json/object.hpp>

#include <map>

#include "text/utf8.hpp"
#include "tofu/readers/json_text.hpp"

namespace quorv::tofu {

namespace json = boost::json;

std::vector<std::string> trimmed_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without LF empties the view, which ends the loop.
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        line = text::trim_white_space(line);
        if (!line.empty()) lines.emplace_back(line);
    }
    return lines;
}

Result<std::vector<TofuOutputValue>> parse_output_values(std::string_view text) {
    auto parsed = parse_tool_json(text);
    if (!parsed)
        return make_error(Errc::invalid_argument, "Failed to parse output JSON: " + parsed.message());
    std::vector<TofuOutputValue> outputs;
    const json::object* root = parsed->if_object();
    if (root == nullptr) return outputs;
    // The map supplies the byte order of names; its pointers lead into `parsed`, which outlives
    // it.
    std::map<std::string, const json::value*> by_name;
    for (const auto& m : *root) by_name.emplace(std::string(m.key()), &m.value());
    for (const auto& [name, v] : by_name) {
        TofuOutputValue o;
        o.name = name;
        o.outputType = "unknown";
        // An entry that is not an object still yields an output, with a null value and type
        // "unknown".
        if (const json::object* object = v->if_object()) {
            if (const json::value* value = object->if_contains("value")) o.value = *value;
            if (const json::value* type = object->if_contains("type"); type != nullptr && type->is_string())
                o.outputType = std::string(type->get_string());
            const json::value* sensitive = object->if_contains("sensitive");
            // Only a JSON true marks the output; the text "true" does not.
            o.sensitive = sensitive != nullptr && sensitive->is_bool() && sensitive->get_bool();
        }
        outputs.push_back(std::move(o));
    }
    return outputs;
}

TofuWorkspaceList parse_workspace_list(std::string_view text) {
    TofuWorkspaceList list;
    list.current = "default";
    for (const std::string& line : trimmed_lines(text)) {
        // Trimming has already removed the indent, so "  default" and "* prod" arrive as "default"
        // and "* prod": both are listed and prod becomes current.
        if (line.size() >= 2 && line.compare(0, 2, "* ") == 0) {
            std::string name(text::trim_white_space(std::string_view(line).substr(2)));
            list.current = name;
            list.workspaces.push_back(std::move(name));
        } else {
            list.workspaces.push_back(line);
        }
    }
    if (list.workspaces.empty()) list.workspaces.emplace_back("default");
    return list;
}

}  // namespace quorv::tofu

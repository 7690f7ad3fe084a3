#include "recipe/schema.hpp"

#include <cstddef>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::recipe {

namespace {

constexpr std::string_view kMarker = "@quorv-recipe";

RecipeHeaderError fail(HeaderErrorKind kind, std::string_view payload = {}) {
    return RecipeHeaderError{kind, std::string(payload)};
}

// The body of a comment line: every leading '#' dropped, white space trimmed at both ends.
std::string_view comment_body(std::string_view line) {
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    return text::trim_white_space(line.substr(hashes));
}

// A comma-separated list: pieces trimmed, empty ones dropped.
std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        const std::string_view piece = text::trim_white_space(value.substr(start, comma - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = comma + 1;
    }
    return out;
}

std::variant<RecipeParam, RecipeHeaderError> read_param(std::string_view value) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = value.find('|', start);
        if (bar == std::string_view::npos) {
            pieces.push_back(value.substr(start));
            break;
        }
        pieces.push_back(value.substr(start, bar - start));
        start = bar + 1;
    }
    RecipeParam param;
    param.name = std::string(text::trim_white_space(pieces[0]));
    if (!is_valid_param_name(param.name)) {
        if (param.name.empty()) return fail(HeaderErrorKind::malformed_param, value);
        return fail(HeaderErrorKind::invalid_param_name, param.name);
    }
    if (pieces.size() > 1) param.label = std::string(text::trim_white_space(pieces[1]));
    if (param.label.empty()) param.label = param.name;
    if (pieces.size() > 2) param.default_ = std::string(text::trim_white_space(pieces[2]));
    return param;
}

// Applies one "key: value" line to the recipe; an error for a bad danger or param line.
std::optional<RecipeHeaderError> apply_key(Recipe& recipe, const std::string& key, std::string_view value) {
    if (key == "id") {
        recipe.id = std::string(value);
    } else if (key == "name") {
        recipe.name = std::string(value);
    } else if (key == "description") {
        recipe.description = std::string(value);
    } else if (key == "version") {
        recipe.version = std::string(value);
    } else if (key == "author") {
        recipe.author = std::string(value);
    } else if (key == "tags") {
        recipe.tags = split_list(value);
    } else if (key == "targets") {
        recipe.targets = split_list(value);
    } else if (key == "danger") {
        const std::string lowered = text::ascii_lower(value);
        const auto level = guard::danger_from_text(lowered);
        // "unknown" is the guard's answer for what it cannot place, not a level an author claims.
        if (!level || *level == DangerLevel::unknown) return fail(HeaderErrorKind::invalid_danger, lowered);
        recipe.declared_danger = *level;
    } else if (key == "param") {
        auto param = read_param(value);
        if (auto* error = std::get_if<RecipeHeaderError>(&param)) return std::move(*error);
        recipe.params.push_back(std::move(std::get<RecipeParam>(param)));
    }
    return std::nullopt;
}

}  // namespace

std::string RecipeHeaderError::message() const {
    switch (kind) {
        case HeaderErrorKind::no_marker:
            return "Not a recipe: the file has no `# @quorv-recipe` marker";
        case HeaderErrorKind::missing_field:
            return "Recipe is missing `" + payload + "`";
        case HeaderErrorKind::invalid_id:
            return "Invalid id `" + payload + "`: use lowercase letters, digits and hyphens";
        case HeaderErrorKind::invalid_param_name:
            return "Invalid parameter name `" + payload +
                   "`: it becomes a shell variable, so it must match [A-Z_][A-Z0-9_]*";
        case HeaderErrorKind::malformed_param:
            return "Malformed param line: `" + payload + "` (expected NAME | label | default)";
        case HeaderErrorKind::invalid_danger:
            return "Unknown danger `" + payload + "`: expected benign, mutating, sensitive or destructive";
        case HeaderErrorKind::unclosed_header:
            return "Recipe header is never closed with `# @end`";
    }
    return {};
}

bool is_valid_recipe_id(std::string_view id) noexcept {
    if (id.empty() || id.size() > 64 || id.front() == '-' || id.back() == '-') return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

bool is_valid_param_name(std::string_view name) noexcept {
    if (name.empty() || name.size() > 64) return false;
    if (!((name.front() >= 'A' && name.front() <= 'Z') || name.front() == '_')) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

ParseResult parse_recipe(std::string_view text) {
    if (text.find(kMarker) == std::string_view::npos) return fail(HeaderErrorKind::no_marker);
    Recipe recipe;
    bool open = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        line = text::trim_white_space_start(line);
        start = next;

        if (!open) {
            if (line.starts_with('#') && comment_body(line) == kMarker) open = true;
            continue;
        }
        if (line.empty() || !line.starts_with('#')) return fail(HeaderErrorKind::unclosed_header);
        const std::string_view body = comment_body(line);
        if (body == kMarker) continue;
        if (body == "@end") {
            if (recipe.id.empty()) return fail(HeaderErrorKind::missing_field, "id");
            if (!is_valid_recipe_id(recipe.id)) return fail(HeaderErrorKind::invalid_id, recipe.id);
            if (recipe.name.empty()) return fail(HeaderErrorKind::missing_field, "name");
            recipe.script = std::string(text.substr(next));
            recipe.source = std::string(text);
            recipe.origin = origin::Local{};
            return recipe;
        }
        const std::size_t colon = body.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string key = text::ascii_lower(text::trim_white_space(body.substr(0, colon)));
        if (key.empty()) continue;
        const std::string_view value = text::trim_white_space(body.substr(colon + 1));
        if (auto error = apply_key(recipe, key, value)) return std::move(*error);
    }
    return fail(open ? HeaderErrorKind::unclosed_header : HeaderErrorKind::no_marker);
}

}  // namespace quorv::recipe

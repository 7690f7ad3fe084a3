#include "recipe/prepare.hpp"

#include <cstdint>
#include <cstdio>

#include "ssh/base/shell_quote.hpp"

namespace quorv::recipe {

namespace {

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A value typed into an interactive shell must arrive as written: TAB is taken by completion, CR
// becomes a line feed, ESC swallows the next character, Ctrl-C ends the line. Only the line feed
// of the C0 controls survives the terminal's line discipline and the line editor unchanged.
bool has_terminal_control(std::string_view value) {
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n' && b != 0) || b == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string RecipeRunError::message() const {
    switch (kind) {
        case RunErrorKind::missing_value:
            return "`" + label + "` is required";
        case RunErrorKind::invalid_param_name:
            return "Invalid parameter name `" + name + "`";
        case RunErrorKind::nul_in_value:
            return "`" + name + "` contains a null byte";
        case RunErrorKind::control_in_value:
            return "`" + name + "` contains a control character that a terminal would not pass on as written";
    }
    return {};
}

std::string recipe_delimiter(std::string_view script) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(script)));
    std::string delimiter = std::string("QUORV_RECIPE_") + hex;
    while (script.find(delimiter) != std::string_view::npos) delimiter += 'X';
    return delimiter;
}

std::variant<PreparedCommand, RecipeRunError> build_recipe_command(
    const Recipe& recipe, const std::map<std::string, std::string>& values) {
    std::string prefix;
    for (const RecipeParam& param : recipe.params) {
        if (!is_valid_param_name(param.name))
            return RecipeRunError{RunErrorKind::invalid_param_name, param.name, param.label};
        auto given = values.find(param.name);
        const std::string& value =
            given != values.end() && !given->second.empty() ? given->second : param.default_;
        if (value.empty()) return RecipeRunError{RunErrorKind::missing_value, param.name, param.label};
        if (value.find('\0') != std::string::npos)
            return RecipeRunError{RunErrorKind::nul_in_value, param.name, param.label};
        if (has_terminal_control(value))
            return RecipeRunError{RunErrorKind::control_in_value, param.name, param.label};
        prefix += param.name;
        prefix += '=';
        prefix += ssh::shell_single_quote(value);
        prefix += ' ';
    }
    PreparedCommand prepared;
    prepared.delimiter = recipe_delimiter(recipe.script);
    std::string& command = prepared.command;
    command = prefix;
    command += "bash -s <<'";
    command += prepared.delimiter;
    command += "'\n";
    command += recipe.script;
    if (recipe.script.empty() || recipe.script.back() != '\n') command += '\n';
    command += prepared.delimiter;
    command += '\n';
    return prepared;
}

}  // namespace quorv::recipe

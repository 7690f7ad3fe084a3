// The text that runs a recipe: the parameters as environment assignments in front of
// `bash -s`, and the script as one here-document under a quoted delimiter, so the shell that
// reads it expands nothing. A pure function; it opens no terminal and sends nothing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "recipe/schema.hpp"

namespace quorv::recipe {

struct PreparedCommand {
    std::string command;    // ends with a line feed
    std::string delimiter;  // "QUORV_RECIPE_" + 16 hex digits, "X"s appended while the script holds it
};

enum class RunErrorKind { missing_value, invalid_param_name, nul_in_value, control_in_value };

struct RecipeRunError {
    RunErrorKind kind = RunErrorKind::missing_value;
    std::string name;
    std::string label;
    std::string message() const;
};

// Values by parameter name; an empty value counts as none (the default applies).
std::variant<PreparedCommand, RecipeRunError> build_recipe_command(
    const Recipe& recipe, const std::map<std::string, std::string>& values);

// The here-document delimiter for `script`.
std::string recipe_delimiter(std::string_view script);

}  // namespace quorv::recipe

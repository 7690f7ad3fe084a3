// The recipe format: a bash script with a comment header between "# @quorv-recipe" and "# @end"
// that names the recipe, declares its parameters and the danger its author claims. The parser is
// a pure function of the file's text; the two name rules are shared with the library and the run
// preparation. A `Recipe` is a value that owns all its text.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "guard/danger.hpp"
#include "records/traits.hpp"

namespace quorv::recipe {

using guard::DangerLevel;

struct RecipeParam {
    std::string name;      // a shell variable name (is_valid_param_name)
    std::string label;     // never empty: the name when the header gives none
    std::string default_;  // empty: the user must give a value
    bool operator==(const RecipeParam&) const = default;
};
BOOST_DESCRIBE_STRUCT(RecipeParam, (), (name, label, default_))

namespace origin {
struct Local {
    bool operator==(const Local&) const = default;
};
BOOST_DESCRIBE_STRUCT(Local, (), ())
struct Registry {
    std::string repo;
    std::string sha256;
    bool operator==(const Registry&) const = default;
};
BOOST_DESCRIBE_STRUCT(Registry, (), (repo, sha256))
}  // namespace origin

// Where a recipe came from: written here, or installed from a registry.
struct Origin : records::variant_of<origin::Local, origin::Registry> {
    using variant_of::variant_of;
};

struct Recipe {
    std::string id;
    std::string name;
    std::string description;
    std::string version;
    std::string author;
    std::vector<std::string> tags;
    std::vector<std::string> targets;
    std::optional<DangerLevel> declared_danger;
    std::vector<RecipeParam> params;
    std::string script;  // everything after the line that closes the header
    std::string source;  // the whole text
    Origin origin;
    bool operator==(const Recipe&) const = default;
};
BOOST_DESCRIBE_STRUCT(Recipe, (),
                      (id, name, description, version, author, tags, targets, declared_danger, params, script,
                       source, origin))

enum class HeaderErrorKind : std::uint8_t {
    no_marker,
    missing_field,
    invalid_id,
    invalid_param_name,
    malformed_param,
    invalid_danger,
    unclosed_header,
};

// Why a text is not a recipe; `message()` is the only form in which it leaves the library.
struct RecipeHeaderError {
    HeaderErrorKind kind = HeaderErrorKind::no_marker;
    std::string payload;
    std::string message() const;
    bool operator==(const RecipeHeaderError&) const = default;
};

using ParseResult = std::variant<Recipe, RecipeHeaderError>;

ParseResult parse_recipe(std::string_view text);

// 1 to 64 bytes of a-z, 0-9 and '-', neither first nor last a hyphen.
bool is_valid_recipe_id(std::string_view id) noexcept;
// 1 to 64 bytes of A-Z, 0-9 and '_', the first not a digit.
bool is_valid_param_name(std::string_view name) noexcept;

}  // namespace quorv::recipe

template <>
struct quorv::records::record_traits<quorv::recipe::RecipeParam> {
    static constexpr std::string_view name = "RecipeParam";
    static constexpr rename keys[] = {{"default_", "default"}};
};

template <>
struct quorv::records::record_traits<quorv::recipe::Origin> {
    static constexpr std::string_view name = "RecipeOrigin";
    static constexpr tagging form = tagging::internal;
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"local", "registry"};
    static constexpr std::string_view variant_names[] = {"Local", "Registry"};
};

template <>
struct quorv::records::record_traits<quorv::recipe::Recipe> {
    static constexpr std::string_view name = "Recipe";
    static constexpr rename keys[] = {{"declared_danger", "declaredDanger"}};
};

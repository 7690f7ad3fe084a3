// The recipe library: one file `<id>.sh` per recipe in the folder `recipes` of the data
// directory, and beside a recipe installed from a registry its origin file `.<id>.origin.json`.
// No state and no cache: every call reads or writes the folder anew, so edits made with other
// tools show at the next call. Errors are sentences for the user, passed on unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "recipe/schema.hpp"

namespace quorv::recipe {

inline constexpr std::string_view kLogTarget = "quorv_lib::recipe";

std::filesystem::path recipes_dir(const std::filesystem::path& data_dir);

// `<data>/recipes/<id>.sh`, or "Invalid recipe id '{}': ..." for an id outside the id rule.
Result<std::filesystem::path> recipe_path(const std::filesystem::path& data_dir, std::string_view id);

// Every readable recipe, origins filled in, sorted by lower-cased name (stable). Never fails;
// unusable files are skipped with a warning each.
std::vector<Recipe> list_recipes(const std::filesystem::path& data_dir);

Result<Recipe> read_recipe(const std::filesystem::path& data_dir, std::string_view id);

// Parses `text` and writes it as `<id>.sh` (replacing a file of that id); the parsed recipe,
// origin local. A text that does not parse writes nothing.
Result<Recipe> save_recipe(const std::filesystem::path& data_dir, std::string_view text);

// Removes the recipe and its origin file; a recipe that is not there is no error.
Status delete_recipe(const std::filesystem::path& data_dir, std::string_view id);

// The recorded origin; local when there is none or it cannot be read.
Origin read_recipe_origin(const std::filesystem::path& data_dir, std::string_view id);

// Records the origin of an installed recipe (pretty JSON, no final line feed).
Status store_registry_recipe(const std::filesystem::path& data_dir, std::string_view id,
                             const Origin& origin);

}  // namespace quorv::recipe

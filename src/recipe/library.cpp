#include "recipe/library.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "core/atomic_file.hpp"
#include "logging/log.hpp"
#include "records/records.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::recipe {

namespace {

namespace fs = std::filesystem;

fs::path origin_path(const fs::path& data_dir, std::string_view id) {
    return recipes_dir(data_dir) / ("." + std::string(id) + ".origin.json");
}

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// The whole file as bytes, or the system's words for why not.
Result<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error(Errc::io, std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return make_error(Errc::io, std::strerror(errno));
    return bytes;
}

// The file as UTF-8 text.
Result<std::string> read_text(const fs::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return bytes;
    if (!text::is_valid_utf8(*bytes))
        return make_error(Errc::invalid_argument, "stream did not contain valid UTF-8");
    return bytes;
}

}  // namespace

fs::path recipes_dir(const fs::path& data_dir) {
    return data_dir / "recipes";
}

Result<fs::path> recipe_path(const fs::path& data_dir, std::string_view id) {
    if (!is_valid_recipe_id(id))
        return make_error(Errc::invalid_argument, "Invalid recipe id '" + std::string(id) +
                                                      "': use lowercase letters, digits and hyphens");
    return recipes_dir(data_dir) / (std::string(id) + ".sh");
}

std::vector<Recipe> list_recipes(const fs::path& data_dir) {
    std::vector<Recipe> found;
    std::error_code ec;
    fs::directory_iterator it(recipes_dir(data_dir), ec);
    if (ec) return found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // The last extension is exactly "sh", and there is a stem before it.
        if (name.size() <= 3 || !name.ends_with(".sh")) continue;
        std::error_code kind_ec;
        if (it->is_directory(kind_ec)) continue;
        auto text = read_text(path);
        if (!text) {
            QLOG_WARN(kLogTarget, "Skipping unreadable recipe {}", quoted(path));
            continue;
        }
        auto parsed = parse_recipe(*text);
        if (auto* error = std::get_if<RecipeHeaderError>(&parsed)) {
            QLOG_WARN(kLogTarget, "Skipping invalid recipe {}: {}", quoted(path), error->message());
            continue;
        }
        Recipe recipe = std::move(std::get<Recipe>(parsed));
        recipe.origin = read_recipe_origin(data_dir, recipe.id);
        found.push_back(std::move(recipe));
    }
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) keys.emplace_back(text::lower_case(found[i].name), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Recipe> sorted;
    sorted.reserve(found.size());
    for (const auto& key : keys) sorted.push_back(std::move(found[key.second]));
    return sorted;
}

Result<Recipe> read_recipe(const fs::path& data_dir, std::string_view id) {
    auto path = recipe_path(data_dir, id);
    if (!path) return std::move(path).error();
    auto text = read_text(*path);
    if (!text) return make_error(text.error().kind, "Cannot read recipe: " + text.message());
    auto parsed = parse_recipe(*text);
    if (auto* error = std::get_if<RecipeHeaderError>(&parsed))
        return make_error(Errc::invalid_argument, error->message());
    Recipe recipe = std::move(std::get<Recipe>(parsed));
    recipe.origin = read_recipe_origin(data_dir, id);
    return recipe;
}

Result<Recipe> save_recipe(const fs::path& data_dir, std::string_view text) {
    auto parsed = parse_recipe(text);
    if (auto* error = std::get_if<RecipeHeaderError>(&parsed))
        return make_error(Errc::invalid_argument, error->message());
    Recipe recipe = std::move(std::get<Recipe>(parsed));
    auto path = recipe_path(data_dir, recipe.id);
    if (!path) return std::move(path).error();
    std::error_code ec;
    fs::create_directories(recipes_dir(data_dir), ec);
    if (ec) return make_error(Errc::io, "Cannot create recipes dir: " + ec.message());
    // Replaced in one step, so that a listing never reads half a file.
    auto written = write_file_atomic(*path, text, ".tmp", 0644);
    if (!written) return make_error(Errc::io, "Cannot write recipe: " + written.message());
    return recipe;
}

Status delete_recipe(const fs::path& data_dir, std::string_view id) {
    auto path = recipe_path(data_dir, id);
    if (!path) return std::move(path).error();
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec) return make_error(Errc::io, "Cannot remove recipe: " + ec.message());
    std::error_code ignored;
    fs::remove(origin_path(data_dir, id), ignored);
    return ok_status();
}

Origin read_recipe_origin(const fs::path& data_dir, std::string_view id) {
    auto bytes = read_bytes(origin_path(data_dir, id));
    if (!bytes) return origin::Local{};
    auto read = records::from_json<Origin>(*bytes);
    if (!read) return origin::Local{};
    return std::move(*read);
}

Status store_registry_recipe(const fs::path& data_dir, std::string_view id, const Origin& origin) {
    const std::string text = records::to_json_pretty(origin);
    std::ofstream out(origin_path(data_dir, id), std::ios::binary | std::ios::trunc);
    if (!out) return make_error(Errc::io, std::string("Cannot record origin: ") + std::strerror(errno));
    out << text;
    out.flush();
    if (!out) return make_error(Errc::io, std::string("Cannot record origin: ") + std::strerror(errno));
    return ok_status();
}

}  // namespace quorv::recipe

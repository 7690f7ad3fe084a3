// The recipe commands: thin calls into the recipe module. The file and network work runs on the
// blocking pool; what the blocking calls need lives in the command's own frame.
#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include "ipc/recipe/commands.hpp"
#include "recipe/library.hpp"
#include "recipe/prepare.hpp"
#include "recipe/registry.hpp"
#include "recipe/template.hpp"
#include "runtime/abandonable.hpp"
#include "runtime/blocking.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::recipe_cmd {

RecipeView view_of(recipe::Recipe recipe) {
    recipe::RecipeScan analysis = recipe::scan_recipe_danger(recipe);
    return RecipeView{std::move(recipe.id),      std::move(recipe.name),   std::move(recipe.description),
                      std::move(recipe.version), std::move(recipe.author), std::move(recipe.tags),
                      std::move(recipe.targets), recipe.declared_danger,   std::move(recipe.params),
                      std::move(recipe.script),  std::move(recipe.source), std::move(recipe.origin),
                      std::move(analysis)};
}

Task<std::vector<RecipeView>> recipe_list(state::AppState& state) {
    const std::filesystem::path& data_dir = state.data_dir();
    auto recipes = co_await runtime::run_blocking([&data_dir] { return recipe::list_recipes(data_dir); });
    std::vector<RecipeView> views;
    views.reserve(recipes.size());
    for (recipe::Recipe& r : recipes) views.push_back(view_of(std::move(r)));
    co_return views;
}

Task<RecipeView> recipe_get(state::AppState& state, RecipeIdArgs& args) {
    const std::filesystem::path& data_dir = state.data_dir();
    const std::string id = args.id;
    auto read =
        co_await runtime::run_blocking([&data_dir, &id] { return recipe::read_recipe(data_dir, id); });
    if (!read) co_return std::move(read).error();
    co_return view_of(std::move(*read));
}

Task<RecipeView> recipe_preview(RecipeSourceArgs& args) {
    auto parsed = recipe::parse_recipe(args.source);
    if (auto* error = std::get_if<recipe::RecipeHeaderError>(&parsed))
        co_return make_error(Errc::invalid_argument, error->message());
    co_return view_of(std::move(std::get<recipe::Recipe>(parsed)));
}

Task<RecipeView> recipe_save(state::AppState& state, RecipeSourceArgs& args) {
    const std::filesystem::path& data_dir = state.data_dir();
    const std::string source = args.source;
    auto saved = co_await runtime::run_blocking(
        [&data_dir, &source] { return recipe::save_recipe(data_dir, source); });
    if (!saved) co_return std::move(saved).error();
    co_return view_of(std::move(*saved));
}

Task<void> recipe_delete(state::AppState& state, RecipeIdArgs& args) {
    const std::filesystem::path& data_dir = state.data_dir();
    const std::string id = args.id;
    auto removed =
        co_await runtime::run_blocking([&data_dir, &id] { return recipe::delete_recipe(data_dir, id); });
    co_return removed;
}

Task<std::string> recipe_template(RecipeTemplateArgs& args) {
    if (!recipe::is_valid_recipe_id(args.id))
        co_return make_error(Errc::invalid_argument,
                             "Invalid id '" + args.id + "': use lowercase letters, digits and hyphens");
    co_return recipe::recipe_template(args.id, args.name);
}

Task<PreparedRecipe> recipe_prepare(state::AppState& state, RecipePrepareArgs& args) {
    const std::filesystem::path& data_dir = state.data_dir();
    const std::string id = args.id;
    auto read =
        co_await runtime::run_blocking([&data_dir, &id] { return recipe::read_recipe(data_dir, id); });
    if (!read) co_return std::move(read).error();
    recipe::RecipeScan analysis = recipe::scan_recipe_danger(*read);
    auto built = recipe::build_recipe_command(*read, args.values);
    if (auto* error = std::get_if<recipe::RecipeRunError>(&built))
        co_return make_error(Errc::invalid_argument, error->message());
    auto& prepared = std::get<recipe::PreparedCommand>(built);
    co_return PreparedRecipe{std::move(prepared.command), std::move(prepared.delimiter), std::move(analysis)};
}

Task<std::vector<recipe::RecipeEntry>> recipe_fetch_registry(state::AppState& state, RecipeFetchArgs& args) {
    const std::shared_ptr<const recipe::RecipeRegistry> registry =
        state.slot<recipe::RecipeRegistrySlot>().get();
    const std::optional<std::string> url = args.url;
    auto entries = co_await runtime::run_blocking_abandonable(
        [&registry, &url](const std::atomic<bool>& abandon) { return registry->fetch(url, &abandon); });
    co_return entries;
}

Task<RecipeView> recipe_install(state::AppState& state, RecipeInstallArgs& args) {
    const std::shared_ptr<const recipe::RecipeRegistry> registry =
        state.slot<recipe::RecipeRegistrySlot>().get();
    const recipe::RecipeEntry entry = args.entry;
    const std::filesystem::path& data_dir = state.data_dir();
    auto installed = co_await runtime::run_blocking(
        [&registry, &entry, &data_dir] { return registry->install(entry, data_dir); });
    if (!installed) co_return std::move(installed).error();
    co_return view_of(std::move(*installed));
}

Task<std::string> recipe_registry_url(state::AppState& state) {
    co_return state.slot<recipe::RecipeRegistrySlot>().get()->default_url();
}

}  // namespace quorv::ipc::recipe_cmd

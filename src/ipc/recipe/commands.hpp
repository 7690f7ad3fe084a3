// The recipe area: the library of recipe files, previews, the template, the text that runs a
// recipe, and registries. Every recipe that goes to the page carries its danger scan.
//
//   recipe_list           ()                                   -> RecipeView[]
//   recipe_get            { id }                               -> RecipeView
//   recipe_preview        { source }                           -> RecipeView
//   recipe_save           { source }                           -> RecipeView
//   recipe_delete         { id }                               -> null
//   recipe_template       { id, name }                         -> string
//   recipe_prepare        { id, values: {NAME: string} }       -> PreparedRecipe
//   recipe_fetch_registry { url?: string | null }              -> RecipeEntry[]
//   recipe_install        { entry: RecipeEntry }               -> RecipeView
//   recipe_registry_url   ()                                   -> string
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "recipe/feed.hpp"
#include "recipe/scan.hpp"
#include "recipe/schema.hpp"
#include "records/traits.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::recipe_cmd {

// A recipe as the page sees it: its fields, then its scan.
struct RecipeView {
    std::string id;
    std::string name;
    std::string description;
    std::string version;
    std::string author;
    std::vector<std::string> tags;
    std::vector<std::string> targets;
    std::optional<recipe::DangerLevel> declaredDanger;
    std::vector<recipe::RecipeParam> params;
    std::string script;
    std::string source;
    recipe::Origin origin;
    recipe::RecipeScan analysis;
};
BOOST_DESCRIBE_STRUCT(RecipeView, (),
                      (id, name, description, version, author, tags, targets, declaredDanger, params, script,
                       source, origin, analysis))

RecipeView view_of(recipe::Recipe recipe);

struct PreparedRecipe {
    std::string command;
    std::string delimiter;
    recipe::RecipeScan analysis;
};
BOOST_DESCRIBE_STRUCT(PreparedRecipe, (), (command, delimiter, analysis))

struct RecipeIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(RecipeIdArgs, (), (id))

struct RecipeSourceArgs {
    std::string source;
};
BOOST_DESCRIBE_STRUCT(RecipeSourceArgs, (), (source))

struct RecipeTemplateArgs {
    std::string id;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(RecipeTemplateArgs, (), (id, name))

struct RecipePrepareArgs {
    std::string id;
    std::map<std::string, std::string> values;
};
BOOST_DESCRIBE_STRUCT(RecipePrepareArgs, (), (id, values))

struct RecipeFetchArgs {
    std::optional<std::string> url;
};
BOOST_DESCRIBE_STRUCT(RecipeFetchArgs, (), (url))

struct RecipeInstallArgs {
    recipe::RecipeEntry entry;
};
BOOST_DESCRIBE_STRUCT(RecipeInstallArgs, (), (entry))

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

Task<std::vector<RecipeView>> recipe_list(state::AppState& state);
Task<RecipeView> recipe_get(state::AppState& state, RecipeIdArgs& args);
Task<RecipeView> recipe_preview(RecipeSourceArgs& args);
Task<RecipeView> recipe_save(state::AppState& state, RecipeSourceArgs& args);
Task<void> recipe_delete(state::AppState& state, RecipeIdArgs& args);
Task<std::string> recipe_template(RecipeTemplateArgs& args);
Task<PreparedRecipe> recipe_prepare(state::AppState& state, RecipePrepareArgs& args);
Task<std::vector<recipe::RecipeEntry>> recipe_fetch_registry(state::AppState& state, RecipeFetchArgs& args);
Task<RecipeView> recipe_install(state::AppState& state, RecipeInstallArgs& args);
Task<std::string> recipe_registry_url(state::AppState& state);

}  // namespace quorv::ipc::recipe_cmd

template <>
struct quorv::records::record_traits<quorv::ipc::recipe_cmd::RecipeView> {
    static constexpr std::string_view name = "RecipeView";
};

template <>
struct quorv::records::record_traits<quorv::ipc::recipe_cmd::PreparedRecipe> {
    static constexpr std::string_view name = "PreparedRecipe";
};

// libFuzzer target: what a recipe registry serves, over arbitrary text. The first byte picks the
// document (even: the registry's feed, odd: a recipe script); the rest is its text. A feed that
// reads writes a JSON form that reads back as the same entries. A script that reads as a recipe
// has a valid id and valid parameter names, each labelled, keeps its whole text, and its script
// is the text's end; one that does not is refused with a sentence.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "recipe/feed.hpp"
#include "recipe/schema.hpp"
#include "records/records.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        const auto entries = recipe::parse_registry_feed(text);
        if (!entries) return 0;
        const auto again = recipe::parse_registry_feed(records::to_json(*entries));
        if (!again || !(*again == *entries)) __builtin_trap();
        return 0;
    }
    const recipe::ParseResult read = recipe::parse_recipe(text);
    if (const auto* error = std::get_if<recipe::RecipeHeaderError>(&read)) {
        if (error->message().empty()) __builtin_trap();
        return 0;
    }
    const recipe::Recipe& found = std::get<recipe::Recipe>(read);
    if (!recipe::is_valid_recipe_id(found.id) || found.source != text || !text.ends_with(found.script))
        __builtin_trap();
    for (const recipe::RecipeParam& param : found.params)
        if (!recipe::is_valid_param_name(param.name) || param.label.empty()) __builtin_trap();
    return 0;
}

#include "recipe/feed.hpp"

#include "records/records.hpp"

namespace quorv::recipe {

Result<std::vector<RecipeEntry>> parse_registry_feed(std::string_view text) {
    return records::from_json<std::vector<RecipeEntry>>(text);
}

Result<RecipeEntry> registry_entry_from_value(const boost::json::value& value) {
    return records::from_value<RecipeEntry>(value);
}

}  // namespace quorv::recipe

// The recipe registry feed: one JSON array of entries, each an object (or an array of the eleven
// values in order) naming a recipe, where its script is and the script's SHA-256 digest. The
// readers are the strict record reader: unknown keys skipped, duplicate keys refused, the feed's
// faults reported with their line and column.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::recipe {

struct RecipeEntry {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string author;
    std::string repo;
    std::vector<std::string> tags;
    std::vector<std::string> targets;
    std::optional<std::string> danger;  // the registry's word, not checked against the scale
    std::string url;
    std::string sha256;
    bool operator==(const RecipeEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(RecipeEntry, (),
                      (id, name, version, description, author, repo, tags, targets, danger, url, sha256))

// The entries in feed order, or the reader's message with " at line L column C".
Result<std::vector<RecipeEntry>> parse_registry_feed(std::string_view text);
// One entry from an argument already read as JSON; messages without position.
Result<RecipeEntry> registry_entry_from_value(const boost::json::value& value);

}  // namespace quorv::recipe

template <>
struct quorv::records::record_traits<quorv::recipe::RecipeEntry> {
    static constexpr std::string_view name = "RecipeEntry";
    static constexpr std::string_view defaults[] = {"version", "description", "author",
                                                    "repo",    "tags",        "targets"};
};

// The marketplace's registry feed: one JSON array of entries, each an object naming a plug-in, its
// published version, a few texts, where its zip archive is, the archive's SHA-256 digest and the
// plug-in's permissions. The reader is the strict record reader: unknown keys skipped, duplicate
// keys refused, values kept exactly as they stand, the feed's faults told with line and column.
#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "plugin/records.hpp"
#include "records/traits.hpp"

namespace quorv::plugin {

// NOLINTBEGIN(readability-identifier-naming): the members are the feed's keys.
struct MarketplaceEntry {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string author;
    std::string repo;
    std::vector<std::string> keywords;
    std::string downloadUrl;
    std::string sha256;
    std::vector<PluginPermission> permissions;
    bool operator==(const MarketplaceEntry&) const = default;
};
// NOLINTEND(readability-identifier-naming)
BOOST_DESCRIBE_STRUCT(MarketplaceEntry, (),
                      (id, name, version, description, author, repo, keywords, downloadUrl, sha256,
                       permissions))

// The entries in feed order, or the reader's message with " at line L column C". Only white space
// may follow the array.
Result<std::vector<MarketplaceEntry>> parse_marketplace_feed(std::string_view text);

}  // namespace quorv::plugin

template <>
struct quorv::records::record_traits<quorv::plugin::MarketplaceEntry> {
    static constexpr std::string_view name = "MarketplaceEntry";
    static constexpr std::string_view defaults[] = {"description", "author", "repo", "keywords",
                                                    "permissions"};
};

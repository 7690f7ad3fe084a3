#include "plugin/feed.hpp"

#include "records/records.hpp"

namespace quorv::plugin {

Result<std::vector<MarketplaceEntry>> parse_marketplace_feed(std::string_view text) {
    return records::from_json<std::vector<MarketplaceEntry>>(text);
}

}  // namespace quorv::plugin

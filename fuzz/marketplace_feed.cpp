// libFuzzer target: the marketplace's registry feed reader over arbitrary text. A feed that reads
// writes a JSON form that reads back as the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/feed.hpp"
#include "records/records.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = plugin::parse_marketplace_feed(text);
    if (!entries) return 0;
    const auto again = plugin::parse_marketplace_feed(records::to_json(*entries));
    if (!again || !(*again == *entries)) __builtin_trap();
    return 0;
}

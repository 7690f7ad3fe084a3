// libFuzzer target: the readers of the engine's four list answers over arbitrary text. Whatever they
// accept gives rows that keep their rules: names without a leading slash, ports sorted and each
// once, no untagged image tag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "container/listing.hpp"

using namespace quorv::container;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto containers = parse_container_list(text); containers.ok()) {
        for (const auto& row : *containers) {
            if (!row.name.empty() && row.name.front() == '/') __builtin_trap();
            if (!std::is_sorted(row.ports.begin(), row.ports.end())) __builtin_trap();
            if (std::adjacent_find(row.ports.begin(), row.ports.end()) != row.ports.end()) __builtin_trap();
        }
    }
    if (const auto images = parse_image_list(text); images.ok()) {
        for (const auto& row : *images)
            if (std::find(row.tags.begin(), row.tags.end(), "<none>:<none>") != row.tags.end())
                __builtin_trap();
    }
    (void)parse_volume_list(text);
    (void)parse_network_list(text);
    return 0;
}

// libFuzzer target: the "plugin.toml" reader over arbitrary text. A manifest that reads writes a
// JSON form that reads back as the same manifest, and the effective time limit stays in bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/manifest.hpp"
#include "records/records.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = plugin::read_manifest(text);
    if (!manifest) return 0;
    const auto again = records::from_json<plugin::PluginManifest>(records::to_json(*manifest));
    if (!again || !(*again == *manifest)) __builtin_trap();
    if (plugin::hook_time_limit(*manifest).count() > 30000) __builtin_trap();
    return 0;
}

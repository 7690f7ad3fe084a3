// libFuzzer target: the server address parser over arbitrary text. A parsed address serialises to
// a text that parses again to the same serialisation, and the host parser is driven on its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pwmanager/url.hpp"

using namespace quorv::pwmanager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = parse_url(text)) {
        const std::string href = parsed->href();
        const auto again = parse_url(href);
        if (!again || again->href() != href) __builtin_trap();
        if (parsed->special && (parsed->path.empty() || parsed->path.front() != '/')) __builtin_trap();
    }
    (void)parse_special_host(text);
    return 0;
}

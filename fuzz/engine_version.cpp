// libFuzzer target: the reading of the API version a container engine reports ("1.43") over
// arbitrary text. A version read is the text's two numbers around its dot, written back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "container/engine_client.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto version = container::parse_api_version(text);
    if (!version) return 0;
    if (container::parse_api_version(version->text()) != version) __builtin_trap();
    return 0;
}

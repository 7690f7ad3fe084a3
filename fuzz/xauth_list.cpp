// libFuzzer target: the reading of `xauth list`'s output over arbitrary text. An entry read has
// a protocol name without spaces and a cookie of half as many bytes as the hex data's digits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "x11/xauth.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto entry = x11::parse_xauth_list(output);
    if (!entry) return 0;
    if (entry->protocol.empty() || entry->protocol.find_first_of(" \t\r\n") != std::string_view::npos ||
        entry->cookie.empty() || entry->cookie.size() * 2 > output.size())
        __builtin_trap();
    return 0;
}

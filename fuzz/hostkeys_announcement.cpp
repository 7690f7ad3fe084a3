// libFuzzer target: the reading of a server's host keys announcement (the data of its
// "hostkeys-00@openssh.com" request: a sequence of SSH strings, one key blob each) over arbitrary
// bytes. Keys read are never empty and, each with its 4-byte length, make up the whole data;
// a refusal is a sentence.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ssh/client/event_handler.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    auto keys = ssh::client::parse_hostkeys_announcement(request);
    if (!keys.ok()) {
        if (keys.message().empty()) __builtin_trap();
        return 0;
    }
    std::size_t total = 0;
    for (const auto& key : *keys) {
        if (key.empty()) __builtin_trap();
        total += 4 + key.size();
    }
    if (total != size) __builtin_trap();
    return 0;
}

// libFuzzer target: the message of a container file shown once (its last lines, in read-once
// mode) over arbitrary file content. The first byte picks the header line (bit 0) and whether the
// read failed, the rest being its error (bit 1); the second is the number of lines asked for; the
// rest is the file. The message carries no status marker from the file's own bytes and every line
// feed in it follows a carriage return.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "container/file_follow.hpp"
#include "container/log_stream.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool with_header = (data[0] & 1) != 0;
    const bool failed = (data[0] & 2) != 0;
    const std::uint32_t lines = data[1];
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    container::ReadFile file;
    if (failed)
        file.error = rest;
    else
        file.content = rest;
    const std::string message = container::read_once_message("/var/log/app.log", with_header, file, lines);
    for (std::size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 1)) {
        if (at == 0 || message[at - 1] != '\r') __builtin_trap();
    }
    if (!failed && std::count(message.begin(), message.end(), container::kStatusMarker.front()) != 0)
        __builtin_trap();
    return 0;
}

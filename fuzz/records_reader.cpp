// libFuzzer target: the strict record reader every command argument and stored record goes through,
// over arbitrary text, for records of each form it reads: a command's parameters (aliases, defaults,
// the array form, a JSON value kept as sent), an enumeration with data tagged inside its object, a
// map, narrow and wide integers, and a list of records with optional members. Whatever it accepts
// is written back to text that reads again as a record written to the very same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/container_records.hpp"
#include "records/records.hpp"
#include "records/session_records.hpp"
#include "records/shared_records.hpp"

using namespace quorv::records;

namespace {

template <class T>
void read_back(std::string_view text) {
    const auto read = from_json<T>(text);
    if (!read.ok()) return;
    const std::string written = to_json(*read);
    const auto again = from_json<T>(written);
    if (!again.ok() || to_json(*again) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    read_back<RdpConnectParams>(text);
    read_back<ConnectionState>(text);
    read_back<KnownHosts>(text);
    read_back<XServerProgress>(text);
    read_back<RemoteOutputChunk>(text);
    read_back<std::vector<ContainerInfo>>(text);
    return 0;
}

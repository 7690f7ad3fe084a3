// libFuzzer target: what the database detection reads from a host over arbitrary bytes: the output
// of its listing command (listeners and published container ports) and a MySQL-family server's
// greeting. The listing never gives two entries of the same host text and port; a greeting is told
// MariaDB or MySQL.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "db/detect/detect_output.hpp"

using namespace quorv::db;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::set<std::pair<std::string, std::uint16_t>> seen;
    for (const DetectedDatabase& entry : parse_detect_output(text)) {
        if (!seen.emplace(entry.host, entry.port).second) __builtin_trap();
    }
    const Engine flavor = mysql_flavor_from_greeting(text);
    if (flavor != Engine::mysql && flavor != Engine::mariadb) __builtin_trap();
    (void)engine_from_process_name(text);
    return 0;
}

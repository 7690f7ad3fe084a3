// libFuzzer target: the Redis browser's readers of what the server answers as text, over arbitrary
// bytes: INFO (its sections, the server's version), INFO keyspace and CLIENT LIST; and a key's
// bytes as the browser shows them. The first byte picks the database the session uses (0 to 15);
// the rest is the answer. The keyspace holds that database and comes sorted by database; the
// version names Redis or Valkey; a CLIENT LIST entry holds only pieces it split at their first
// "="; a key shown as text is UTF-8, and one that is not UTF-8 travels as hex that reads back to it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/redis/text.hpp"
#include "text/utf8.hpp"

using namespace quorv::db::redis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::int64_t database = data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const InfoSections sections = parse_redis_info(text);
    const std::string version = redis_version_text(sections);
    if (!version.starts_with("Redis") && !version.starts_with("Valkey")) __builtin_trap();

    const auto keyspace = parse_keyspace(text, database);
    if (std::none_of(keyspace.begin(), keyspace.end(), [&](const auto& e) { return e.first == database; }))
        __builtin_trap();
    if (!std::is_sorted(keyspace.begin(), keyspace.end(),
                        [](const auto& a, const auto& b) { return a.first < b.first; }))
        __builtin_trap();

    for (const auto& client : parse_client_list(text))
        for (const auto& [name, value] : client)
            if (name.find_first_of(" =") != std::string::npos || value.find(' ') != std::string::npos)
                __builtin_trap();

    if (!quorv::text::is_valid_utf8(redis_key_text(text))) __builtin_trap();
    if (const auto hex = redis_key_bytes(text)) {
        if (bytes_of_hex(*hex) != std::string(text)) __builtin_trap();
    } else if (!quorv::text::is_valid_utf8(text) || redis_key_text(text) != text) {
        __builtin_trap();
    }
    return 0;
}

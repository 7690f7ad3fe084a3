// libFuzzer target: the known_hosts reader over file texts, with everything done to what it
// yields (name matching, lookups, trusted CAs, the rewrite of a host's keys), and the revoked-keys
// reader (KRL or text list) over the same bytes. Salts come from a fixed sequence.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/knownhosts/fingerprint.hpp"
#include "ssh/knownhosts/hostfile.hpp"
#include "ssh/knownhosts/hostfile_write.hpp"
#include "ssh/knownhosts/krl.hpp"

using namespace quorv::ssh::knownhosts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_known_hosts_text(text, "known_hosts");
    for (const auto& error : parsed.errors) (void)error.display_text();

    const std::vector<std::string> names{"web1.test", "[db.test]:2222", "10.0.0.7"};
    std::vector<KeyToRecord> keys;
    for (const auto& entry : parsed.entries) {
        (void)entry_matches_name(entry, names[0]);
        (void)lookup_host_key(parsed.entries, names, entry.key_type, entry.key_blob);
        (void)is_trusted_ca(parsed.entries, names, entry.key_type, entry.key_blob);
        (void)key_fingerprint(entry.key_blob, "md5");
        (void)fingerprint_randomart(entry.key_type, false, 0, entry.key_blob, "sha256");
        (void)check_revoked_keys(as_bytes(text), entry.key_type, entry.key_blob);
        if (keys.size() < 3) keys.push_back(KeyToRecord{entry.key_type, entry.key_blob});
    }
    std::uint8_t next = 0;
    const RandomSource fixed = [&next](std::span<std::uint8_t> out) {
        for (auto& b : out) b = ++next;
    };
    const std::string rewritten = rewrite_known_hosts(text, names, keys, size % 2 == 0, fixed);
    // What the rewrite writes is read back without new line errors.
    if (parse_known_hosts_text(rewritten, "rewritten").errors.size() > parsed.errors.size()) __builtin_trap();

    const Bytes ed25519{0,  0,  0,  11, 's', 's', 'h', '-', 'e', 'd', '2', '5', '5', '1', '9', 0,  0,
                        0,  32, 1,  2,  3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14, 15,
                        16, 17, 18, 19, 20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31, 32};
    (void)check_revoked_keys(as_bytes(text), "ssh-ed25519", ed25519);
    (void)parse_public_key(as_bytes(text), true);
    return 0;
}

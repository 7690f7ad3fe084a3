/*
 * Draws random bytes from libsodium through fill_random, which makes sure the library is
 * initialised first. The other functions size a buffer, fill it through that one function and
 * return it, so none of them has to initialise anything itself.
 */
#include "crypto/random.hpp"

#include <sodium.h>

#include "crypto/sodium_init.hpp"

namespace quorv::crypto {

void fill_random(std::span<std::uint8_t> out) {
    detail::ensure_sodium();
    if (!out.empty()) randombytes_buf(out.data(), out.size());
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    fill_random(out);
    return out;
}

SecretBytes random_key32() {
    SecretBytes key(32, MemoryLock::yes);
    fill_random(key.span());
    return key;
}

std::array<std::uint8_t, 24> random_nonce() {
    std::array<std::uint8_t, 24> nonce{};
    fill_random(nonce);
    return nonce;
}

std::string random_uuid_v4() {
    std::array<std::uint8_t, 16> b{};
    fill_random(b);
    // Only the top four bits of byte 6 and the top two of byte 8 are fixed: 0xab becomes 0x4b, and
    // 0xff becomes 0xbf. The other 122 bits stay random.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens go in before these bytes, giving groups of 8-4-4-4-12 digits: 32 digits and 4
        // hyphens fill the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kDigits[b[i] >> 4]);
        out.push_back(kDigits[b[i] & 0x0f]);
    }
    return out;
}

}  // namespace quorv::crypto

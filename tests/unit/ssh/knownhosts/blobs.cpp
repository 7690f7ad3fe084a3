/*
 * Builds SSH key and certificate blobs for the tests by appending fields in wire order to one
 * buffer. Strings, key bytes and nested lists go through put_ssh_string, integers through put_u32
 * or put_u64, so the order of calls is the layout a parser reads. Key and signature bytes are
 * filler with no key pair behind them.
 */
#include "blobs.hpp"

namespace quorv::ssh::knownhosts::blobs {

Bytes ed25519(std::uint8_t fill, std::string_view name) {
    Bytes out;
    put_ssh_string(out, name);
    put_ssh_string(out, Bytes(32, fill));
    return out;
}

Bytes rsa(std::size_t modulus_bytes, std::uint8_t fill, std::string_view name) {
    Bytes out;
    put_ssh_string(out, name);
    put_ssh_string(out, Bytes{0x01, 0x00, 0x01});
    Bytes n(modulus_bytes, fill);
    // An SSH mpint is signed, so a modulus with its top bit set needs a leading zero to stay
    // positive: 256 bytes of 0xC5 are stored as 257.
    if (fill & 0x80) n.insert(n.begin(), 0);
    put_ssh_string(out, n);
    return out;
}

Bytes ecdsa256(std::uint8_t fill) {
    Bytes out;
    put_ssh_string(out, "ecdsa-sha2-nistp256");
    put_ssh_string(out, "nistp256");
    Bytes point(65, fill);
    point[0] = 0x04;
    put_ssh_string(out, point);
    return out;
}

Bytes Cert::build() const {
    Bytes out;
    put_ssh_string(out, type);
    put_ssh_string(out, Bytes(32, 0x99));  // nonce
    if (key_fields.empty()) {
        put_ssh_string(out, Bytes(32, 0x11));
    } else {
        // Copied without an added length, so key_fields must already carry its own prefixes.
        out.insert(out.end(), key_fields.begin(), key_fields.end());
    }
    put_u64(out, serial);
    put_u32(out, cert_type);
    put_ssh_string(out, key_id);
    Bytes names;
    for (const auto& p : principals) put_ssh_string(names, p);
    put_ssh_string(out, names);
    put_u64(out, valid_after);
    put_u64(out, valid_before);
    put_ssh_string(out, critical_options);
    put_ssh_string(out, extensions);
    put_ssh_string(out, Bytes{});  // reserved
    put_ssh_string(out, ca);
    Bytes signature;
    put_ssh_string(signature, signature_format);
    put_ssh_string(signature, Bytes(64, 0x55));
    put_ssh_string(out, signature);
    return out;
}

}  // namespace quorv::ssh::knownhosts::blobs

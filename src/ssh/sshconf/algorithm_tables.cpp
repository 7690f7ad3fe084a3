/*
 * Holds the fixed algorithm name tables and hands them out as read-only spans, one set for names
 * that may be written in the configuration and one for the default preferences. The tables are
 * compile-time arrays with static storage, so the spans stay valid for the whole run and need no
 * setup or locking. Their elements are string views, while apply_name_list_option takes spans of
 * std::string, so a caller has to build string lists from them first. Two predicates at the end
 * tell key-exchange extension names from real methods.
 */
#include "ssh/sshconf/algorithm_tables.hpp"

#include <array>

namespace quorv::ssh::sshconf {
namespace {

using namespace std::string_view_literals;

// The sv suffix on the entries matters: the array type is deduced from them, and plain literals
// would give an array of char pointers that does not convert to the returned span. The extension
// names of default_kex are absent here. Of the entries that are not defaults, weakness_reason
// matches the three SHA-1 ones but not the sntrup761 and ecdh ones.
constexpr std::array known_kex = {
    "mlkem768x25519-sha256"sv,
    "sntrup761x25519-sha512"sv,
    "sntrup761x25519-sha512@openssh.com"sv,
    "curve25519-sha256"sv,
    "curve25519-sha256@libssh.org"sv,
    "ecdh-sha2-nistp256"sv,
    "ecdh-sha2-nistp384"sv,
    "ecdh-sha2-nistp521"sv,
    "diffie-hellman-group-exchange-sha256"sv,
    "diffie-hellman-group18-sha512"sv,
    "diffie-hellman-group17-sha512"sv,
    "diffie-hellman-group16-sha512"sv,
    "diffie-hellman-group15-sha512"sv,
    "diffie-hellman-group14-sha256"sv,
    "diffie-hellman-group-exchange-sha1"sv,
    "diffie-hellman-group14-sha1"sv,
    "diffie-hellman-group1-sha1"sv,
};

// The four names ending in "-cbc" are the ones weakness_reason matches; aes128-gcm is outside the
// defaults too but needs no approval.
constexpr std::array known_ciphers = {
    "chacha20-poly1305@openssh.com"sv,
    "aes256-gcm@openssh.com"sv,
    "aes128-gcm@openssh.com"sv,
    "aes256-ctr"sv,
    "aes192-ctr"sv,
    "aes128-ctr"sv,
    "aes256-cbc"sv,
    "aes192-cbc"sv,
    "aes128-cbc"sv,
    "3des-cbc"sv,
};

// Besides the four defaults, only the two umac-128 names pass weakness_reason; the other thirteen
// match one of its tests.
constexpr std::array known_macs = {
    "hmac-sha2-512-etm@openssh.com"sv,
    "hmac-sha2-256-etm@openssh.com"sv,
    "hmac-sha2-512"sv,
    "hmac-sha2-256"sv,
    "hmac-sha1-etm@openssh.com"sv,
    "hmac-sha1"sv,
    "umac-128-etm@openssh.com"sv,
    "umac-64-etm@openssh.com"sv,
    "umac-128@openssh.com"sv,
    "umac-64@openssh.com"sv,
    "hmac-sha1-96-etm@openssh.com"sv,
    "hmac-sha1-96"sv,
    "hmac-md5-etm@openssh.com"sv,
    "hmac-md5-96-etm@openssh.com"sv,
    "hmac-md5"sv,
    "hmac-md5-96"sv,
    "hmac-ripemd160-etm@openssh.com"sv,
    "hmac-ripemd160@openssh.com"sv,
    "hmac-ripemd160"sv,
};

// This table doubles as the default list through engine_default_host_keys, so a name added here is
// also offered by default, at the position it is given.
constexpr std::array known_host_keys = {
    "ssh-ed25519"sv,
    "ecdsa-sha2-nistp256"sv,
    "ecdsa-sha2-nistp384"sv,
    "ecdsa-sha2-nistp521"sv,
    "rsa-sha2-512"sv,
    "rsa-sha2-256"sv,
    "ssh-rsa"sv,
};

constexpr std::array known_public_keys = {
    "ssh-ed25519"sv,
    "ssh-ed25519-cert-v01@openssh.com"sv,
    "sk-ssh-ed25519@openssh.com"sv,
    "sk-ssh-ed25519-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp256"sv,
    "ecdsa-sha2-nistp256-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp384"sv,
    "ecdsa-sha2-nistp384-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp521"sv,
    "ecdsa-sha2-nistp521-cert-v01@openssh.com"sv,
    "sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com"sv,
    "webauthn-sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "webauthn-sk-ecdsa-sha2-nistp256-cert-v01@openssh.com"sv,
    "ssh-rsa"sv,
    "ssh-rsa-cert-v01@openssh.com"sv,
    "rsa-sha2-256"sv,
    "rsa-sha2-256-cert-v01@openssh.com"sv,
    "rsa-sha2-512"sv,
    "rsa-sha2-512-cert-v01@openssh.com"sv,
    "ssh-dss"sv,
    "ssh-dss-cert-v01@openssh.com"sv,
};

// Holds no certificate names, since a CA signs with a plain key and not with a certificate.
constexpr std::array known_ca_signatures = {
    "ssh-ed25519"sv,
    "sk-ssh-ed25519@openssh.com"sv,
    "ecdsa-sha2-nistp256"sv,
    "ecdsa-sha2-nistp384"sv,
    "ecdsa-sha2-nistp521"sv,
    "sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "webauthn-sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "ssh-rsa"sv,
    "rsa-sha2-256"sv,
    "rsa-sha2-512"sv,
    "ssh-dss"sv,
};

// Nine real methods come first, then four extension names, which are signals carried in the same
// list and cannot be negotiated as a method. Code that needs only methods can filter with
// is_kex_extension_name.
constexpr std::array default_kex = {
    "mlkem768x25519-sha256"sv,
    "curve25519-sha256"sv,
    "curve25519-sha256@libssh.org"sv,
    "diffie-hellman-group-exchange-sha256"sv,
    "diffie-hellman-group18-sha512"sv,
    "diffie-hellman-group17-sha512"sv,
    "diffie-hellman-group16-sha512"sv,
    "diffie-hellman-group15-sha512"sv,
    "diffie-hellman-group14-sha256"sv,
    "ext-info-c"sv,
    "ext-info-s"sv,
    "kex-strict-c-v00@openssh.com"sv,
    "kex-strict-s-v00@openssh.com"sv,
};

constexpr std::array default_ciphers = {
    "chacha20-poly1305@openssh.com"sv,
    "aes256-gcm@openssh.com"sv,
    "aes256-ctr"sv,
    "aes192-ctr"sv,
    "aes128-ctr"sv,
};

constexpr std::array default_macs = {
    "hmac-sha2-512-etm@openssh.com"sv,
    "hmac-sha2-256-etm@openssh.com"sv,
    "hmac-sha2-512"sv,
    "hmac-sha2-256"sv,
};

// Compression has no table of known names in this group, only this default order, with "none"
// preferred.
constexpr std::array default_compression = {"none"sv, "zlib"sv, "zlib@openssh.com"sv};

// The eight certificate names precede the eight plain ones, so certificates are preferred. The
// webauthn, ssh-rsa and ssh-dss names of known_public_keys are left out, which accounts for 16 of
// 22.
constexpr std::array default_public_keys = {
    "ssh-ed25519-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp256-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp384-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp521-cert-v01@openssh.com"sv,
    "sk-ssh-ed25519-cert-v01@openssh.com"sv,
    "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com"sv,
    "rsa-sha2-512-cert-v01@openssh.com"sv,
    "rsa-sha2-256-cert-v01@openssh.com"sv,
    "ssh-ed25519"sv,
    "ecdsa-sha2-nistp256"sv,
    "ecdsa-sha2-nistp384"sv,
    "ecdsa-sha2-nistp521"sv,
    "sk-ssh-ed25519@openssh.com"sv,
    "sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "rsa-sha2-512"sv,
    "rsa-sha2-256"sv,
};

// The same eight plain key types, in the same order, as the second half of default_public_keys.
constexpr std::array default_ca_signatures = {
    "ssh-ed25519"sv,
    "ecdsa-sha2-nistp256"sv,
    "ecdsa-sha2-nistp384"sv,
    "ecdsa-sha2-nistp521"sv,
    "sk-ssh-ed25519@openssh.com"sv,
    "sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "rsa-sha2-512"sv,
    "rsa-sha2-256"sv,
};

}  // namespace

std::span<const std::string_view> known_kex_algorithms() {
    return known_kex;
}
std::span<const std::string_view> known_cipher_algorithms() {
    return known_ciphers;
}
std::span<const std::string_view> known_mac_algorithms() {
    return known_macs;
}
std::span<const std::string_view> known_host_key_algorithms() {
    return known_host_keys;
}
std::span<const std::string_view> known_public_key_algorithms() {
    return known_public_keys;
}
std::span<const std::string_view> known_ca_signature_algorithms() {
    return known_ca_signatures;
}
std::span<const std::string_view> engine_default_kex() {
    return default_kex;
}
// Returns the known table itself, so known and default host keys cannot differ.
std::span<const std::string_view> engine_default_host_keys() {
    return known_host_keys;
}
std::span<const std::string_view> engine_default_ciphers() {
    return default_ciphers;
}
std::span<const std::string_view> engine_default_macs() {
    return default_macs;
}
std::span<const std::string_view> engine_default_compression() {
    return default_compression;
}
std::span<const std::string_view> default_public_key_algorithms() {
    return default_public_keys;
}
std::span<const std::string_view> default_ca_signature_algorithms() {
    return default_ca_signatures;
}

// True for the names of either side: "ext-info-c" and "ext-info-s" both match, "curve25519-sha256"
// does not. The comparison is exact, including letter case.
bool is_kex_extension_name(std::string_view name) {
    return name == ext_info_client || name == kex_strict_client || is_server_side_kex_name(name);
}

bool is_server_side_kex_name(std::string_view name) {
    return name == "ext-info-s" || name == "kex-strict-s-v00@openssh.com";
}

}  // namespace quorv::ssh::sshconf

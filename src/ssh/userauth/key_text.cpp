#include "ssh/userauth/key_text.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/wipe.hpp"
#include "ssh/keys/key_file_read.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/private_key.hpp"
#include "ssh/userauth/key_algorithm.hpp"

namespace quorv::ssh::userauth {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The type name and base64 of a one-line OpenSSH key text.
std::optional<std::pair<std::string, std::string>> split_line(std::string_view line) {
    line = trim(line);
    const auto space = line.find_first_of(" \t");
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view rest = trim(line.substr(space));
    const auto end = rest.find_first_of(" \t");
    return std::pair{std::string(line.substr(0, space)), std::string(rest.substr(0, end))};
}

}  // namespace

Result<Key> decode_private_key_text(std::string_view text, const std::optional<std::string>& passphrase) {
    std::optional<std::string_view> given;
    if (passphrase) given = *passphrase;
    auto decoded = keys::decode_private_key_text(text, given);
    if (!decoded) return std::move(decoded).error();
    return Key(decoded->release());
}

Result<std::string> read_text_file(const std::string& path) {
    return keys::read_key_file_bytes(path);
}

Key parse_public_key_line(std::string_view line) {
    const auto parts = split_line(line);
    if (!parts) return nullptr;
    const enum ssh_keytypes_e type = ssh_key_type_from_name(parts->first.c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) return nullptr;
    ssh_key key = nullptr;
    if (ssh_pki_import_pubkey_base64(parts->second.c_str(), type, &key) != SSH_OK) return nullptr;
    return Key(key);
}

Key parse_certificate_line(std::string_view line) {
    const auto parts = split_line(line);
    if (!parts) return nullptr;
    const enum ssh_keytypes_e type = ssh_key_type_from_name(parts->first.c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) return nullptr;
    ssh_key key = nullptr;
    if (ssh_pki_import_cert_base64(parts->second.c_str(), type, &key) != SSH_OK) return nullptr;
    Key out(key);
    if (!is_certificate(out.get())) return nullptr;
    return out;
}

Key public_key_of_file(const std::string& path) {
    if (auto text = read_text_file(path)) {
        WipeOnExit wipe_text(*text);
        if (keys::is_key_encrypted(*text) != keys::Encrypted::yes) {
            if (auto key = decode_private_key_text(*text, std::nullopt)) return public_copy(key->get());
        }
    }
    auto pub = read_text_file(path + ".pub");
    if (!pub) return nullptr;
    return parse_public_key_line(*pub);
}

Key certificate_of_file(const std::string& path) {
    auto text = read_text_file(path);
    if (!text) return nullptr;
    return parse_certificate_line(*text);
}

bool is_certificate(ssh_key key) {
    switch (ssh_key_type(key)) {
        case SSH_KEYTYPE_RSA_CERT01:
        case SSH_KEYTYPE_ECDSA_P256_CERT01:
        case SSH_KEYTYPE_ECDSA_P384_CERT01:
        case SSH_KEYTYPE_ECDSA_P521_CERT01:
        case SSH_KEYTYPE_ED25519_CERT01:
        case SSH_KEYTYPE_SK_ECDSA_CERT01:
        case SSH_KEYTYPE_SK_ED25519_CERT01:
        case SSH_KEYTYPE_DSS_CERT01:
            return true;
        default:
            return false;
    }
}

Key certified_key(ssh_key certificate) {
    // A certificate blob is string(type), string(nonce), the certified key's fields, then the
    // certificate's own; the plain key's blob is string(plain type) and the same fields.
    struct Fields {
        const char* cert_type;
        const char* plain_type;
        int count;
    };
    static constexpr Fields table[] = {
        {"ssh-rsa-cert-v01@openssh.com", "ssh-rsa", 2},
        {"ssh-ed25519-cert-v01@openssh.com", "ssh-ed25519", 1},
        {"ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa-sha2-nistp256", 2},
        {"ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa-sha2-nistp384", 2},
        {"ecdsa-sha2-nistp521-cert-v01@openssh.com", "ecdsa-sha2-nistp521", 2},
        {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com", 3},
        {"sk-ssh-ed25519-cert-v01@openssh.com", "sk-ssh-ed25519@openssh.com", 2},
        {"ssh-dss-cert-v01@openssh.com", "ssh-dss", 4},
    };
    const std::vector<std::uint8_t> blob = public_blob(certificate);
    std::size_t at = 0;
    auto next = [&](std::string_view* out) {
        if (blob.size() - at < 4) return false;
        const std::size_t n = (std::size_t{blob[at]} << 24) | (std::size_t{blob[at + 1]} << 16) |
                              (std::size_t{blob[at + 2]} << 8) | blob[at + 3];
        if (blob.size() - at - 4 < n) return false;
        if (out) *out = std::string_view(reinterpret_cast<const char*>(blob.data() + at + 4), n);
        at += 4 + n;
        return true;
    };
    std::string_view type;
    if (!next(&type) || !next(nullptr)) return nullptr;
    for (const auto& f : table) {
        if (type != f.cert_type) continue;
        const std::size_t start = at;
        for (int i = 0; i < f.count; ++i) {
            if (!next(nullptr)) return nullptr;
        }
        std::vector<std::uint8_t> plain;
        put_ssh_string(
            plain, std::span(reinterpret_cast<const std::uint8_t*>(f.plain_type), std::strlen(f.plain_type)));
        plain.insert(plain.end(), blob.begin() + static_cast<std::ptrdiff_t>(start),
                     blob.begin() + static_cast<std::ptrdiff_t>(at));
        return public_key_from_wire(plain);
    }
    return nullptr;
}

bool same_public_key(ssh_key a, ssh_key b) {
    return ssh_key_cmp(a, b, SSH_KEY_CMP_PUBLIC) == 0;
}

}  // namespace quorv::ssh::userauth

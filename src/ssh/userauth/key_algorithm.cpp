#include "ssh/userauth/key_algorithm.hpp"

#include <algorithm>

#include "crypto/encoding.hpp"
#include "logging/log.hpp"

namespace quorv::ssh::userauth {

namespace {

// The strings of an SSH blob, in order.
std::vector<std::span<const std::uint8_t>> blob_strings(std::span<const std::uint8_t> blob) {
    std::vector<std::span<const std::uint8_t>> out;
    std::size_t at = 0;
    while (blob.size() - at >= 4) {
        const std::size_t n = (std::size_t{blob[at]} << 24) | (std::size_t{blob[at + 1]} << 16) |
                              (std::size_t{blob[at + 2]} << 8) | blob[at + 3];
        if (blob.size() - at - 4 < n) break;
        out.push_back(blob.subspan(at + 4, n));
        at += 4 + n;
    }
    return out;
}

bool accepts(const AlgorithmPolicy& policy, const std::string& name) {
    if (!policy.accepted) return true;
    return std::find(policy.accepted->begin(), policy.accepted->end(), name) != policy.accepted->end();
}

}  // namespace

std::string_view rsa_algorithm_name(std::uint8_t choice) {
    if (choice == static_cast<std::uint8_t>(RsaHash::sha256)) return "rsa-sha2-256";
    if (choice == static_cast<std::uint8_t>(RsaHash::legacy)) return "ssh-rsa";
    return "rsa-sha2-512";
}

std::uint64_t rsa_modulus_bits(std::span<const std::uint8_t> modulus) {
    if (modulus.empty()) return 0;
    if (modulus[0] & 0x80) return 0;
    std::uint64_t bits = 8 * static_cast<std::uint64_t>(modulus.size());
    if (modulus[0] == 0) bits -= 8;
    return bits;
}

std::uint8_t choose_key_algorithm(ssh_key public_key, bool certificate, const AlgorithmPolicy& policy,
                                  std::uint8_t server_preference) {
    const std::string suffix = certificate ? std::string(kCertSuffix) : std::string();
    if (is_rsa(public_key)) {
        const auto blob = public_blob(public_key);
        const auto strings = blob_strings(blob);
        // ssh-rsa: e, n; a certificate: nonce, e, n.
        const std::size_t n_index = ssh_key_type(public_key) == SSH_KEYTYPE_RSA_CERT01 ? 3 : 2;
        const std::uint64_t bits = strings.size() > n_index ? rsa_modulus_bits(strings[n_index]) : 0;
        if (bits < policy.required_rsa_size) {
            QLOG_INFO(log_target, "RSA key of {} bits is below RequiredRSASize {}; skipped", bits,
                      policy.required_rsa_size);
            return kNotOffered;
        }
        const std::uint8_t first = server_preference == kRsaHashUnknown
                                       ? static_cast<std::uint8_t>(RsaHash::legacy)
                                       : server_preference;
        for (std::uint8_t candidate : {first, std::uint8_t{1}, std::uint8_t{0}, std::uint8_t{2}}) {
            if (accepts(policy, std::string(rsa_algorithm_name(candidate)) + suffix)) return candidate;
        }
        return kNotOffered;
    }
    std::string name = key_type_name(public_key);
    if (certificate && name.ends_with(kCertSuffix)) name.resize(name.size() - kCertSuffix.size());
    return accepts(policy, name + suffix) ? static_cast<std::uint8_t>(RsaHash::legacy) : kNotOffered;
}

std::string algorithm_for_choice(ssh_key public_key, bool certificate, std::uint8_t choice) {
    const std::string suffix = certificate ? std::string(kCertSuffix) : std::string();
    if (is_rsa(public_key)) return std::string(rsa_algorithm_name(choice)) + suffix;
    std::string name = key_type_name(public_key);
    if (name.ends_with(kCertSuffix)) return name;
    return name + suffix;
}

bool is_security_key_type(std::string_view type_name) {
    return type_name == "sk-ecdsa-sha2-nistp256@openssh.com" || type_name == "sk-ssh-ed25519@openssh.com";
}

bool keep_identity_without_sk_provider(ssh_key public_key, std::string_view label) {
    if (public_key == nullptr) return true;
    if (!is_security_key_type(key_type_name(public_key))) return true;
    QLOG_INFO(log_target, "ignoring authenticator-hosted key {} as no SecurityKeyProvider has been specified",
              label);
    return false;
}

void put_ssh_string(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    buffer.push_back(static_cast<std::uint8_t>(n >> 24));
    buffer.push_back(static_cast<std::uint8_t>(n >> 16));
    buffer.push_back(static_cast<std::uint8_t>(n >> 8));
    buffer.push_back(static_cast<std::uint8_t>(n));
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

Key public_key_from_wire(std::span<const std::uint8_t> blob) {
    const auto strings = blob_strings(blob);
    if (strings.empty()) return nullptr;
    const std::string type(reinterpret_cast<const char*>(strings[0].data()), strings[0].size());
    const enum ssh_keytypes_e kind = ssh_key_type_from_name(type.c_str());
    if (kind == SSH_KEYTYPE_UNKNOWN) return nullptr;
    const std::string text = crypto::base64_encode(blob);
    ssh_key key = nullptr;
    if (type.ends_with(kCertSuffix)) {
        if (ssh_pki_import_cert_base64(text.c_str(), kind, &key) != SSH_OK) return nullptr;
    } else if (ssh_pki_import_pubkey_base64(text.c_str(), kind, &key) != SSH_OK) {
        return nullptr;
    }
    return Key(key);
}

}  // namespace quorv::ssh::userauth

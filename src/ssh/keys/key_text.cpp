#include "ssh/keys/key_text.hpp"

#include <libssh/libssh.h>

#include "ssh/keys/openssh_container.hpp"
#include "ssh/keys/ppk.hpp"
#include "ssh/keys/private_key.hpp"
#include "ssh/keys/wire.hpp"

namespace quorv::ssh::keys {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A public key from its wire blob (the algorithm name is the blob's first string).
SshKeyPtr key_from_blob(std::string_view blob) {
    WireReader r(blob);
    auto type_name = r.string();
    if (!type_name) return nullptr;
    const enum ssh_keytypes_e type = ssh_key_type_from_name(std::string(*type_name).c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) return nullptr;
    ssh_key key = nullptr;
    if (ssh_pki_import_pubkey_base64(base64_encode(blob).c_str(), type, &key) != SSH_OK) return nullptr;
    return SshKeyPtr(key);
}

// The algorithm and base64 blob of a public-key line; nothing when it is not one.
SshKeyPtr read_public_key_line(std::string_view line) {
    line = trim(line);
    auto space = line.find_first_of(" \t");
    if (space == std::string_view::npos) return nullptr;
    std::string_view rest = trim(line.substr(space));
    std::string_view b64 = rest.substr(0, rest.find_first_of(" \t"));
    auto blob = base64_decode(b64);
    if (!blob) return nullptr;
    WireReader r(*blob);
    auto type_name = r.string();
    if (!type_name || *type_name != line.substr(0, space)) return nullptr;
    return key_from_blob(*blob);
}

}  // namespace

Result<PrivateKeyFacts> inspect_private_key_text(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return make_error(std::string(kKeyEmpty));
    if (trimmed.starts_with("ssh-") || trimmed.starts_with("ecdsa-"))
        return make_error(std::string(kKeyIsPublic));
    const std::string normal = normalize_key_text(trimmed);
    if (auto container = read_openssh_container(normal)) {
        if (SshKeyPtr key = key_from_blob(container->public_blob)) {
            PrivateKeyFacts facts;
            facts.algo = key_algorithm(key.get());
            facts.fingerprint = key_fingerprint(key.get());
            facts.public_key = public_key_line(key.get(), container->comment.value_or(""));
            facts.encrypted = container->cipher != "none";
            return facts;
        }
    }
    // A PuTTY key file keeps its public key in the clear too.
    if (auto ppk = read_ppk_public(normal)) {
        if (SshKeyPtr key = key_from_blob(ppk->blob)) {
            PrivateKeyFacts facts;
            facts.algo = key_algorithm(key.get());
            facts.fingerprint = key_fingerprint(key.get());
            facts.public_key = public_key_line(key.get(), ppk->comment);
            facts.encrypted = is_key_encrypted(normal) == Encrypted::yes;
            return facts;
        }
    }
    const bool marked = contains(trimmed, "ENCRYPTED") || contains(trimmed, "DEK-Info:");
    if (auto key = decode_private_key_text(normal)) {
        PrivateKeyFacts facts;
        facts.algo = key->algorithm();
        facts.fingerprint = key->fingerprint();
        facts.public_key = key->public_key();
        return facts;
    }
    if (marked || contains(trimmed, "PRIVATE KEY") ||
        (trimmed.starts_with("PuTTY-User-Key-File-") && is_key_encrypted(normal) == Encrypted::yes)) {
        PrivateKeyFacts facts;
        facts.encrypted = true;
        return facts;
    }
    return make_error(std::string(kNotAPrivateKey));
}

Result<void> check_key_passphrase(std::string_view text, std::optional<std::string_view> passphrase) {
    const bool given = passphrase && !passphrase->empty();
    if (decode_private_key_text(text, given ? passphrase : std::nullopt)) return {};
    return make_error(std::string(given ? kWrongPassphrase : kNeedsPassphrase));
}

bool public_keys_match(std::string_view a, std::string_view b) {
    SshKeyPtr left = read_public_key_line(a), right = read_public_key_line(b);
    if (!left || !right) return false;
    return ssh_key_cmp(left.get(), right.get(), SSH_KEY_CMP_PUBLIC) == 0;
}

}  // namespace quorv::ssh::keys

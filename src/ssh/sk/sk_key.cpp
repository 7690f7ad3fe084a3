// Security-key private key files: the OpenSSH container ("openssh-key-v1") and the key's fields.
#include <algorithm>
#include <array>

#include "core/wipe.hpp"
#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "ssh/knownhosts/wire.hpp"
#include "ssh/sk/sk_signer.hpp"

namespace quorv::ssh::sk {

namespace {

using knownhosts::as_bytes;
using knownhosts::as_text;
using knownhosts::ByteView;
using knownhosts::put_ssh_string;
using knownhosts::WireReader;

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kContainerMagic{"openssh-key-v1\0", 15};
constexpr std::string_view kCurve = "nistp256";

constexpr std::array<std::string_view, 4> kSecurityKeyTypes = {
    kSkEcdsaAlgorithm,
    kSkEd25519Algorithm,
    "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com",
    "sk-ssh-ed25519-cert-v01@openssh.com",
};

Error not_openssh() {
    return make_error("The key file is not an OpenSSH private key.");
}

// The base64 body between the armour lines, whitespace dropped.
std::optional<std::string> armoured_body(std::string_view text) {
    const auto begin = text.find(kBegin);
    if (begin == std::string_view::npos) return std::nullopt;
    const auto body_start = begin + kBegin.size();
    const auto end = text.find(kEnd, body_start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string body;
    for (char c : text.substr(body_start, end - body_start)) {
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') body.push_back(c);
    }
    return body;
}

// The fields after the key type in the private section.
std::optional<SkKey> read_private_fields(std::string_view type, WireReader& in) {
    SkKey key;
    key.algorithm = std::string(type);
    if (type == kSkEcdsaAlgorithm) {
        const auto curve = in.string();
        if (!curve || as_text(*curve) != kCurve) return std::nullopt;
    }
    const auto point = in.string();
    const auto application = in.string();
    const auto flags = in.u8();
    const auto handle = in.string();
    const auto reserved = in.string();
    if (!point || !application || !flags || !handle || !reserved) return std::nullopt;
    if (key.ed25519() ? point->size() != 32 : point->size() != 65) return std::nullopt;
    key.public_key.assign(point->begin(), point->end());
    key.application = std::string(as_text(*application));
    key.flags = *flags;
    key.key_handle.assign(handle->begin(), handle->end());
    return key;
}

}  // namespace

Bytes SkKey::public_blob() const {
    Bytes out;
    put_ssh_string(out, algorithm);
    if (!ed25519()) put_ssh_string(out, kCurve);
    put_ssh_string(out, ByteView(public_key));
    put_ssh_string(out, application);
    return out;
}

std::string SkKey::fingerprint() const {
    const auto digest = crypto::sha256(public_blob());
    std::string text = crypto::base64_encode(digest);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return "SHA256:" + text;
}

bool is_security_key_blob(std::span<const std::uint8_t> blob) {
    WireReader in(blob);
    const auto type = in.string();
    if (!type) return false;
    return std::find(kSecurityKeyTypes.begin(), kSecurityKeyTypes.end(), as_text(*type)) !=
           kSecurityKeyTypes.end();
}

Result<SkKey> read_sk_private_key(std::string_view text, std::optional<std::string_view> passphrase) {
    (void)passphrase;  // only needed by encrypted files, which are refused below
    auto body = armoured_body(text);
    if (!body) return not_openssh();
    auto decoded = crypto::base64_decode(*body);
    wipe(*body);
    if (!decoded) return not_openssh();
    Bytes container = std::move(*decoded);
    struct WipeBytes {
        Bytes& b;
        ~WipeBytes() { std::fill(b.begin(), b.end(), std::uint8_t{0}); }
    } wipe_container{container};

    if (container.size() < kContainerMagic.size() ||
        as_text(ByteView(container).first(kContainerMagic.size())) != kContainerMagic)
        return not_openssh();
    WireReader in(ByteView(container).subspan(kContainerMagic.size()));
    const auto cipher = in.string();
    const auto kdf = in.string();
    const auto kdf_options = in.string();
    const auto count = in.u32();
    if (!cipher || !kdf || !kdf_options || !count || *count != 1) return not_openssh();
    const auto public_blob = in.string();
    const auto private_section = in.string();
    if (!public_blob || !private_section) return not_openssh();
    if (!is_security_key_blob(*public_blob)) return make_error("not a security key");
    if (as_text(*cipher) != "none")
        return make_error(
            "This security key's file is protected by a passphrase; opening such files is not available in "
            "this "
            "build yet. Remove the passphrase with ssh-keygen -p (the key itself stays on the security "
            "key).");

    WireReader priv(*private_section);
    const auto check1 = priv.u32();
    const auto check2 = priv.u32();
    if (!check1 || !check2 || *check1 != *check2) return not_openssh();
    const auto type = priv.string();
    if (!type) return not_openssh();
    const std::string_view type_name = as_text(*type);
    if (type_name != kSkEcdsaAlgorithm && type_name != kSkEd25519Algorithm)
        return make_error("not a security key");
    auto key = read_private_fields(type_name, priv);
    if (!key) return make_error("The security key's file is damaged.");
    // The public half in the container must be the one the private section describes.
    const Bytes described = key->public_blob();
    if (!std::equal(public_blob->begin(), public_blob->end(), described.begin(), described.end()))
        return make_error("The security key's file is damaged.");
    return std::move(*key);
}

}  // namespace quorv::ssh::sk

// Security-key private key files: the OpenSSH container ("openssh-key-v1") and the key's fields.
#include <algorithm>
#include <array>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "core/wipe.hpp"
#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "ssh/knownhosts/wire.hpp"
#include "ssh/sk/bcrypt_pbkdf.hpp"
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

struct WipedBytes {
    Bytes bytes;
    WipedBytes() = default;
    explicit WipedBytes(Bytes b) : bytes(std::move(b)) {}
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The fields of an "openssh-key-v1" container of one key: views into the decoded bytes.
struct Container {
    ByteView cipher;
    ByteView kdf;
    ByteView kdf_options;
    ByteView public_blob;
    ByteView private_section;
};

// The container armoured in `text`, decoded into `held`, which the views point into; none where
// the text is not one.
std::optional<Container> read_container(std::string_view text, WipedBytes& held) {
    auto body = armoured_body(text);
    if (!body) return std::nullopt;
    auto decoded = crypto::base64_decode(*body);
    wipe(*body);
    if (!decoded) return std::nullopt;
    held.bytes = std::move(*decoded);
    const Bytes& container = held.bytes;
    if (container.size() < kContainerMagic.size() ||
        as_text(ByteView(container).first(kContainerMagic.size())) != kContainerMagic)
        return std::nullopt;
    WireReader in(ByteView(container).subspan(kContainerMagic.size()));
    const auto cipher = in.string();
    const auto kdf = in.string();
    const auto kdf_options = in.string();
    const auto count = in.u32();
    if (!cipher || !kdf || !kdf_options || !count || *count != 1) return std::nullopt;
    const auto public_blob = in.string();
    const auto private_section = in.string();
    if (!public_blob || !private_section) return std::nullopt;
    return Container{*cipher, *kdf, *kdf_options, *public_blob, *private_section};
}

const EVP_CIPHER* cipher_named(std::string_view name) {
    if (name == "aes256-ctr") return EVP_aes_256_ctr();
    if (name == "aes192-ctr") return EVP_aes_192_ctr();
    if (name == "aes128-ctr") return EVP_aes_128_ctr();
    if (name == "aes256-cbc") return EVP_aes_256_cbc();
    if (name == "aes192-cbc") return EVP_aes_192_cbc();
    if (name == "aes128-cbc") return EVP_aes_128_cbc();
    return nullptr;
}

// The private section of a passphrase-protected container, decrypted into `out`.
std::optional<Error> decrypt_section(std::string_view cipher_name, std::string_view kdf_name,
                                     ByteView kdf_options, ByteView encrypted,
                                     std::optional<std::string_view> passphrase, Bytes& out) {
    const EVP_CIPHER* cipher = cipher_named(cipher_name);
    if (!cipher || kdf_name != "bcrypt")
        return make_error("This key file is protected with " + std::string(cipher_name) +
                          ", which is not available in this build yet.");
    if (!passphrase || passphrase->empty()) return make_error("This key needs its passphrase.");
    WireReader options(kdf_options);
    const auto salt = options.string();
    const auto rounds = options.u32();
    if (!salt || !rounds) return not_openssh();
    const auto key_length = static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher));
    const auto iv_length = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher));
    const auto block = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
    if (encrypted.size() % std::max<std::size_t>(block, 8) != 0) return not_openssh();
    WipedBytes derived(Bytes(key_length + iv_length));
    if (!bcrypt_pbkdf(*passphrase, *salt, *rounds, derived.bytes)) return not_openssh();

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    out.assign(encrypted.size() + block, 0);
    int written = 0, last = 0;
    const bool ok = ctx &&
                    EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, derived.bytes.data(),
                                       derived.bytes.data() + key_length) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), out.data(), &written, encrypted.data(),
                                      static_cast<int>(encrypted.size())) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &last) == 1;
    if (!ok) return not_openssh();
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
    return std::nullopt;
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
    WipedBytes held;
    const auto container = read_container(text, held);
    if (!container) return not_openssh();
    const ByteView public_blob = container->public_blob;
    if (!is_security_key_blob(public_blob)) return make_error("not a security key");
    const bool encrypted = as_text(container->cipher) != "none";
    WipedBytes decrypted;
    if (encrypted) {
        if (auto failed =
                decrypt_section(as_text(container->cipher), as_text(container->kdf), container->kdf_options,
                                container->private_section, passphrase, decrypted.bytes))
            return std::move(*failed);
    }
    WireReader priv(encrypted ? ByteView(decrypted.bytes) : container->private_section);
    const auto check1 = priv.u32();
    const auto check2 = priv.u32();
    if (!check1 || !check2) return not_openssh();
    if (*check1 != *check2) {
        if (encrypted) return make_error("That passphrase does not open this key.");
        return not_openssh();
    }
    const auto type = priv.string();
    if (!type) return not_openssh();
    const std::string_view type_name = as_text(*type);
    if (type_name != kSkEcdsaAlgorithm && type_name != kSkEd25519Algorithm)
        return make_error("not a security key");
    auto key = read_private_fields(type_name, priv);
    if (!key) return make_error("The security key's file is damaged.");
    // The public half in the container must be the one the private section describes.
    const Bytes described = key->public_blob();
    if (!std::equal(public_blob.begin(), public_blob.end(), described.begin(), described.end()))
        return make_error("The security key's file is damaged.");
    return std::move(*key);
}

Result<std::string> unencrypted_openssh_key_text(std::string_view text, std::string_view passphrase) {
    WipedBytes held;
    const auto container = read_container(text, held);
    if (!container) return not_openssh();
    WipedBytes decrypted;
    if (as_text(container->cipher) == "none") {
        decrypted.bytes.assign(container->private_section.begin(), container->private_section.end());
    } else if (auto failed = decrypt_section(as_text(container->cipher), as_text(container->kdf),
                                             container->kdf_options, container->private_section, passphrase,
                                             decrypted.bytes)) {
        return std::move(*failed);
    }
    WireReader check(ByteView(decrypted.bytes));
    const auto check1 = check.u32();
    const auto check2 = check.u32();
    if (!check1 || !check2 || *check1 != *check2)
        return make_error("That passphrase does not open this key.");

    WipedBytes plain;
    plain.bytes.assign(kContainerMagic.begin(), kContainerMagic.end());
    put_ssh_string(plain.bytes, std::string_view("none"));
    put_ssh_string(plain.bytes, std::string_view("none"));
    put_ssh_string(plain.bytes, std::string_view());
    knownhosts::put_u32(plain.bytes, 1);
    put_ssh_string(plain.bytes, container->public_blob);
    put_ssh_string(plain.bytes, ByteView(decrypted.bytes));
    std::string encoded = crypto::base64_encode(plain.bytes);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 70 + kBegin.size() + kEnd.size() + 4);
    out.append(kBegin).push_back('\n');
    for (std::size_t at = 0; at < encoded.size(); at += 70) out.append(encoded, at, 70).push_back('\n');
    out.append(kEnd).push_back('\n');
    wipe(encoded);
    return out;
}

}  // namespace quorv::ssh::sk

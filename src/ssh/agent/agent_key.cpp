#include "ssh/agent/agent_key.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::agent {

namespace wire = ssh::knownhosts;

namespace {

constexpr std::string_view kOpensshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpensshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpensshMagic{"openssh-key-v1\0", 15};

void zero(std::vector<std::uint8_t>& bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}
void zero(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
}

Error failure(std::string text) {
    return make_error(Errc::invalid_argument, std::move(text));
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') compact.push_back(c);
    std::vector<std::uint8_t> out(compact.size() / 4 * 3 + 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                            static_cast<int>(compact.size()));
    if (n < 0) return failure("the key text is not base64");
    std::size_t size = static_cast<std::size_t>(n);
    if (compact.size() >= 1 && compact.back() == '=') --size;
    if (compact.size() >= 2 && compact[compact.size() - 2] == '=') --size;
    out.resize(size);
    zero(compact);
    return out;
}

// Reads the private fields of one key of `type` and writes them after its name.
bool copy_private_fields(wire::WireReader& reader, std::string_view type, std::vector<std::uint8_t>& out) {
    int strings = 0;
    if (type == "ssh-ed25519") {
        strings = 2;  // public key, private key
    } else if (type == "ssh-rsa") {
        strings = 6;  // n, e, d, iqmp, p, q
    } else if (type.substr(0, 11) == "ecdsa-sha2-") {
        strings = 3;  // curve, point, private scalar
    } else {
        return false;
    }
    wire::put_ssh_string(out, type);
    for (int i = 0; i < strings; ++i) {
        auto field = reader.string();
        if (!field) return false;
        wire::put_ssh_string(out, *field);
    }
    return true;
}

Result<Bn> bn_param(EVP_PKEY* pkey, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) return failure(std::string("the key has no ") + name);
    return Bn(raw);
}

void put_mpint(std::vector<std::uint8_t>& out, const BIGNUM* value) {
    std::vector<std::uint8_t> magnitude(static_cast<std::size_t>(BN_num_bytes(value)));
    BN_bn2bin(value, magnitude.data());
    wire::put_ssh_mpint(out, magnitude);
    zero(magnitude);
}

Result<AgentKeyBytes> from_pem(const std::string& pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return failure("out of memory");
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!pkey) return failure("the exported key cannot be read");
    std::vector<std::uint8_t> out;
    if (EVP_PKEY_is_a(pkey.get(), "RSA")) {
        const char* names[] = {OSSL_PKEY_PARAM_RSA_N,       OSSL_PKEY_PARAM_RSA_E,
                               OSSL_PKEY_PARAM_RSA_D,       OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
                               OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2};
        wire::put_ssh_string(out, "ssh-rsa");
        for (const char* name : names) {
            auto value = bn_param(pkey.get(), name);
            if (!value) {
                zero(out);
                return value.error();
            }
            put_mpint(out, value->get());
        }
        return AgentKeyBytes(std::move(out));
    }
    if (EVP_PKEY_is_a(pkey.get(), "EC")) {
        char group[64] = {};
        std::size_t group_size = 0;
        if (EVP_PKEY_get_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                           &group_size) != 1)
            return failure("the key's curve is unknown");
        std::string curve;
        std::string_view name(group, group_size);
        if (name == "prime256v1" || name == "P-256") curve = "nistp256";
        if (name == "secp384r1" || name == "P-384") curve = "nistp384";
        if (name == "secp521r1" || name == "P-521") curve = "nistp521";
        if (curve.empty()) return failure("the key's curve is not one SSH uses");
        std::vector<std::uint8_t> point(200);
        std::size_t point_size = 0;
        if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                            &point_size) != 1)
            return failure("the key's public point is missing");
        point.resize(point_size);
        auto scalar = bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY);
        if (!scalar) return scalar.error();
        wire::put_ssh_string(out, "ecdsa-sha2-" + curve);
        wire::put_ssh_string(out, curve);
        wire::put_ssh_string(out, point);
        put_mpint(out, scalar->get());
        return AgentKeyBytes(std::move(out));
    }
    return failure("the key's type cannot be handed to the agent");
}

}  // namespace

AgentKeyBytes& AgentKeyBytes::operator=(AgentKeyBytes&& other) noexcept {
    if (this != &other) {
        zero(bytes_);
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

AgentKeyBytes::~AgentKeyBytes() {
    zero(bytes_);
}

Result<AgentKeyBytes> agent_key_from_openssh_text(std::string_view text) {
    auto begin = text.find(kOpensshBegin);
    auto end = text.find(kOpensshEnd);
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
        return failure("the key text is not in the OpenSSH format");
    auto decoded =
        base64_decode(text.substr(begin + kOpensshBegin.size(), end - begin - kOpensshBegin.size()));
    if (!decoded) return decoded.error();
    std::vector<std::uint8_t> data = std::move(*decoded);
    struct Wipe {
        std::vector<std::uint8_t>& d;
        ~Wipe() { zero(d); }
    } wipe{data};
    if (data.size() < kOpensshMagic.size() ||
        !std::equal(kOpensshMagic.begin(), kOpensshMagic.end(), reinterpret_cast<const char*>(data.data())))
        return failure("the key text is not in the OpenSSH format");
    wire::WireReader reader(std::span<const std::uint8_t>(data).subspan(kOpensshMagic.size()));
    auto cipher = reader.string();
    auto kdf = cipher ? reader.string() : std::nullopt;
    bool kdf_options = kdf && reader.skip_string();
    auto count = kdf_options ? reader.u32() : std::nullopt;
    if (!count || *count < 1) return failure("the OpenSSH key text is cut short");
    if (wire::as_text(*cipher) != "none") return failure("the OpenSSH key text is encrypted");
    for (std::uint32_t i = 0; i < *count; ++i)
        if (!reader.skip_string()) return failure("the OpenSSH key text is cut short");
    auto section = reader.string();
    if (!section) return failure("the OpenSSH key text is cut short");
    wire::WireReader keys(*section);
    auto check1 = keys.u32();
    auto check2 = keys.u32();
    if (!check1 || !check2 || *check1 != *check2) return failure("the OpenSSH key text is damaged");
    auto type = keys.string();
    if (!type) return failure("the OpenSSH key text is cut short");
    std::vector<std::uint8_t> out;
    if (!copy_private_fields(keys, wire::as_text(*type), out)) {
        zero(out);
        return failure("the key type " + std::string(wire::as_text(*type)) +
                       " cannot be handed to the agent");
    }
    return AgentKeyBytes(std::move(out));
}

Result<AgentKeyBytes> agent_private_key(ssh_key key, std::optional<std::string_view> unencrypted_text) {
    if (key == nullptr || ssh_key_is_private(key) != 1) return failure("no private key was loaded");
    char* exported = nullptr;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &exported) != SSH_OK ||
        exported == nullptr) {
        if (unencrypted_text) return agent_key_from_openssh_text(*unencrypted_text);
        return failure("the SSH library cannot export this key");
    }
    std::string text(exported);
    OPENSSL_cleanse(exported, text.size());
    ssh_string_free_char(exported);
    struct Wipe {
        std::string& t;
        ~Wipe() { zero(t); }
    } wipe{text};
    if (text.find(kOpensshBegin) != std::string::npos) return agent_key_from_openssh_text(text);
    return from_pem(text);
}

}  // namespace quorv::ssh::agent

#include "vnc/rfb/security.hpp"

#include "vnc/rfb/errors.hpp"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace quorv::vnc::rfb {

std::optional<ProtocolVersion> parse_version_banner(ByteView banner) {
    if (banner.size() != 12) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(banner.data()), banner.size());
    if (text.substr(0, 4) != "RFB " || text[7] != '.' || text[11] != '\n') return std::nullopt;
    int major = 0;
    int minor = 0;
    for (std::size_t i = 4; i < 11; ++i) {
        if (i == 7) continue;
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        (i < 7 ? major : minor) = (i < 7 ? major : minor) * 10 + (text[i] - '0');
    }
    if (major < 3) return std::nullopt;
    if (major > 3 || minor >= 8) return ProtocolVersion::v3_8;
    if (minor == 7) return ProtocolVersion::v3_7;
    return ProtocolVersion::v3_3;
}

std::string_view version_banner(ProtocolVersion version) {
    switch (version) {
        case ProtocolVersion::v3_3:
            return "RFB 003.003\n";
        case ProtocolVersion::v3_7:
            return "RFB 003.007\n";
        case ProtocolVersion::v3_8:
            break;
    }
    return "RFB 003.008\n";
}

bool is_known_security_type(std::uint32_t type) {
    // Registered numbers: None and VNC password (1, 2), RealVNC's (3 to 15, 128 to 255), Tight (16),
    // Ultra (17), TLS (18), VeNCrypt (19), SASL (20), MD5 hash (21), xvp (22), Secure Tunnel (23),
    // Integrated SSH (24), Apple's (30 to 35), UltraVNC's MS Logon II (113).
    return (type >= 1 && type <= 24) || (type >= 30 && type <= 35) || type == 113 ||
           (type >= 128 && type <= 255);
}

Result<std::uint8_t> choose_security_type(ByteView offered) {
    for (std::uint8_t type : offered)
        if (type == security::none || type == security::vnc_auth) return type;
    for (std::uint8_t type : offered)
        if (!is_known_security_type(type))
            return rfb_error(RfbErrc::unknown_security,
                             std::string(kTextUnknownSecurity) + std::to_string(type));
    const std::uint8_t first = offered.empty() ? 0 : offered.front();
    return rfb_error(RfbErrc::unsupported_security,
                     "Security type " + std::to_string(first) + " " + std::string(kTextNotImplemented));
}

namespace {
struct LibCtxFree {
    void operator()(OSSL_LIB_CTX* p) const { OSSL_LIB_CTX_free(p); }
};
struct ProviderUnload {
    void operator()(OSSL_PROVIDER* p) const { OSSL_PROVIDER_unload(p); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

std::uint8_t reverse_bits(std::uint8_t b) {
    std::uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1U << i)) out = static_cast<std::uint8_t>(out | (0x80U >> i));
    return out;
}
}  // namespace

Result<std::array<std::uint8_t, 16>> vnc_auth_response(std::string_view password, ByteView challenge) {
    if (challenge.size() != 16) return rfb_message_error("the password challenge is not 16 bytes");
    std::array<std::uint8_t, 8> key{};
    for (std::size_t i = 0; i < key.size() && i < password.size(); ++i)
        key[i] = reverse_bits(static_cast<std::uint8_t>(password[i]));

    // Single DES lives in OpenSSL's legacy provider; it is loaded into a context of our own so that
    // the rest of the process never sees legacy algorithms.
    const auto unavailable = [] { return rfb_message_error("DES is not available for the VNC password"); };
    std::unique_ptr<OSSL_LIB_CTX, LibCtxFree> ctx(OSSL_LIB_CTX_new());
    if (!ctx) return unavailable();
    std::unique_ptr<OSSL_PROVIDER, ProviderUnload> legacy(OSSL_PROVIDER_load(ctx.get(), "legacy"));
    std::unique_ptr<OSSL_PROVIDER, ProviderUnload> base(OSSL_PROVIDER_load(ctx.get(), "default"));
    if (!legacy) return unavailable();
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(ctx.get(), "DES-ECB", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> cctx(EVP_CIPHER_CTX_new());
    if (!cipher || !cctx) return unavailable();
    std::array<std::uint8_t, 16> out{};
    int written = 0;
    int final_written = 0;
    const bool ok = EVP_EncryptInit_ex2(cctx.get(), cipher.get(), key.data(), nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(cctx.get(), 0) == 1 &&
                    EVP_EncryptUpdate(cctx.get(), out.data(), &written, challenge.data(), 16) == 1 &&
                    EVP_EncryptFinal_ex(cctx.get(), out.data() + written, &final_written) == 1 &&
                    written + final_written == 16;
    key.fill(0);
    if (!ok) return unavailable();
    return out;
}

}  // namespace quorv::vnc::rfb

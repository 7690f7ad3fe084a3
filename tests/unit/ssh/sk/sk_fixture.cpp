/*
 * Makes security-key test keys by running ssh-keygen with a provider library, and checks the
 * signatures made with them through OpenSSL. The provider is steered by environment variables,
 * which belong to the whole process and last until they are cleared, so a test should clear them
 * before and after its work. The check takes the flags and counter from the signature blob,
 * rebuilds the message the authenticator signed, and verifies it with the public key alone.
 * Failures come back as an empty string, no value or false; only the temporary folder throws.
 */
#include "sk_fixture.hpp"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::sk::test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X characters, so it needs a string of its own that
    // it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorv-sk-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> run_capture(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 512> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
    // release takes the pipe away from the smart pointer, so it is closed once, here, where the
    // exit status can be read. Output of a command that ends with an error is dropped.
    if (pclose(pipe.release()) != 0) return std::nullopt;
    return out;
}

std::string make_sk_key(const std::filesystem::path& file, const std::string& type,
                        const std::string& provider, const std::string& passphrase,
                        const std::string& extra) {
    // The provider, passphrase and path stand in single quotes, so they must not contain one
    // themselves. extra is left unquoted so that it can hold several options. With no input to
    // read, ssh-keygen can't wait for an answer.
    const std::string command = "ssh-keygen -q -t " + type + " -w '" + provider + "' -N '" + passphrase +
                                "' " + extra + " -C test-key -f '" + file.string() +
                                "' </dev/null >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return read_file(file);
}

// No value and an empty value differ: an empty QUORV_FAKE_SK_RESULT still counts as set, and the
// provider then answers 0 without signing.
void set_provider_env(const char* name, std::optional<std::string> value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

void clear_provider_env() {
    for (const char* name :
         {"QUORV_FAKE_SK_RESULT", "QUORV_FAKE_SK_PIN", "QUORV_FAKE_SK_NULL", "QUORV_FAKE_SK_LOG"})
        unsetenv(name);
}

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

std::vector<std::uint8_t> sha256_of(const void* data, std::size_t length) {
    std::vector<std::uint8_t> out(SHA256_DIGEST_LENGTH);
    SHA256(static_cast<const unsigned char*>(data), length, out.data());
    return out;
}

// Ed25519 keys load from their raw bytes, while a P-256 point has to go through a parameter list
// that also names the curve. A point that OpenSSL refuses leaves out null, so the caller gets an
// empty Pkey.
Pkey public_key_of(const SkKey& key) {
    if (key.ed25519())
        return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.public_key.data(),
                                                key.public_key.size()));
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, key.public_key.data(),
                                     key.public_key.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* out = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &out, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return Pkey(out);
}

}  // namespace

bool verify_sk_signature(const SkKey& key, const std::vector<std::uint8_t>& data,
                         const std::vector<std::uint8_t>& blob) {
    knownhosts::WireReader in(blob);
    const auto algorithm = in.string();
    const auto signature = in.string();
    const auto flags = in.u8();
    const auto counter = in.u32();
    // The blob must hold exactly algorithm, signature, flags and counter; bytes left over at the
    // end make it invalid as well.
    if (!algorithm || !signature || !flags || !counter || !in.empty()) return false;
    if (knownhosts::as_text(*algorithm) != key.algorithm) return false;

    // The flags and counter come from the blob, so a change to either gives another message and
    // the signature no longer fits.
    std::vector<std::uint8_t> message = sha256_of(key.application.data(), key.application.size());
    message.push_back(*flags);
    for (int shift = 24; shift >= 0; shift -= 8)
        message.push_back(static_cast<std::uint8_t>(*counter >> shift));
    const auto data_hash = sha256_of(data.data(), data.size());
    message.insert(message.end(), data_hash.begin(), data_hash.end());

    std::vector<std::uint8_t> raw_signature(signature->begin(), signature->end());
    // An ECDSA signature arrives as two strings, r and s, but OpenSSL verifies the DER form, so it
    // is put together again here. An Ed25519 signature is used as it came.
    if (!key.ed25519()) {
        knownhosts::WireReader parts(*signature);
        const auto r = parts.string();
        const auto s = parts.string();
        if (!r || !s || !parts.empty()) return false;
        ECDSA_SIG* sig = ECDSA_SIG_new();
        // set0 takes over both numbers, so freeing sig below frees them too.
        ECDSA_SIG_set0(sig, BN_bin2bn(r->data(), static_cast<int>(r->size()), nullptr),
                       BN_bin2bn(s->data(), static_cast<int>(s->size()), nullptr));
        unsigned char* der = nullptr;
        const int der_len = i2d_ECDSA_SIG(sig, &der);
        ECDSA_SIG_free(sig);
        if (der_len <= 0) return false;
        raw_signature.assign(der, der + der_len);
        OPENSSL_free(der);
    }
    Pkey pub = public_key_of(key);
    if (!pub) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, key.ed25519() ? nullptr : EVP_sha256(), nullptr,
                             pub.get()) != 1)
        return false;
    // A wrong signature gives 0 and other errors may give a negative value, so the result is
    // compared with 1 and not just tested for being nonzero.
    return EVP_DigestVerify(ctx.get(), raw_signature.data(), raw_signature.size(), message.data(),
                            message.size()) == 1;
}

}  // namespace quorv::ssh::sk::test

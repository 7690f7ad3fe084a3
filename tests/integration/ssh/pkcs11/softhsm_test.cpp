// Token keys on a real SoftHSM2 token: the keys listed equal what ssh-keygen exports, the PIN
// question and a wrong PIN, and signatures OpenSSL verifies with the token's own public keys.
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "peers/softhsm.hpp"
#include "runtime/runtime.hpp"
#include "ssh/pkcs11/pkcs11.hpp"
#include "ssh/pkcs11/wire.hpp"
#include "support/skip_unless_ci.hpp"
#include "unit/ssh/pkcs11/token_fixture.hpp"

namespace quorv::ssh::pkcs11 {
namespace {

using test::answer;
using test::PinPrompter;

constexpr const char* kToken = "quorv token";
constexpr const char* kPin = "1234";

// EVP_EncodeBlock writes 4 characters for each started group of 3 bytes and then a terminating
// NUL, so the buffer has one character more than the text and the resize drops it. For 4 bytes the
// buffer holds 4 * (6 / 3) + 1 = 9 characters and 8 are kept.
std::string base64(const Bytes& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                        bytes.data(), static_cast<int>(bytes.size()))));
    return out;
}

// The strings of an SSH wire blob.
std::vector<Bytes> ssh_strings(const Bytes& blob) {
    std::vector<Bytes> out;
    std::size_t offset = 0;
    while (offset + 4 <= blob.size()) {
        // The length is a 4-byte big-endian number: 00 00 01 00 gives 256. Widening each byte to
        // size_t before its shift keeps a top byte of 0x80 or more out of the sign bit of an int.
        const std::size_t length = (std::size_t{blob[offset]} << 24) | (std::size_t{blob[offset + 1]} << 16) |
                                   (std::size_t{blob[offset + 2]} << 8) | blob[offset + 3];
        out.emplace_back(blob.begin() + offset + 4, blob.begin() + offset + 4 + length);
        offset += 4 + length;
    }
    return out;
}

// Whether `signature_blob` (string algorithm, string signature) is a valid signature of `data`
// by the public key in `spki_der`.
bool verifies(const std::vector<unsigned char>& spki_der, const Bytes& data, const Bytes& signature_blob) {
    const auto parts = ssh_strings(signature_blob);
    if (parts.size() != 2) return false;
    const std::string algorithm(parts[0].begin(), parts[0].end());
    // d2i_PUBKEY moves the pointer it is given past the bytes it parsed, so it gets a copy.
    const unsigned char* p = spki_der.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &p, static_cast<long>(spki_der.size())), EVP_PKEY_free);
    if (!key) return false;
    Bytes signature = parts[1];
    // SHA-256 is the digest for both "rsa-sha2-256" and "ecdsa-sha2-nistp256"; the two other RSA
    // names replace it below. An ECDSA key on a larger curve would need its own digest here.
    const EVP_MD* md = EVP_sha256();
    if (algorithm == "rsa-sha2-512") md = EVP_sha512();
    if (algorithm == "ssh-rsa") md = EVP_sha1();
    // An SSH ECDSA signature is two strings, r and s, nested in the second part of the blob, while
    // OpenSSL verifies a DER sequence of the two numbers. The signature is therefore rebuilt as
    // DER before the check.
    if (algorithm.rfind("ecdsa-", 0) == 0) {
        const auto rs = ssh_strings(parts[1]);
        if (rs.size() != 2) return false;
        ECDSA_SIG* sig = ECDSA_SIG_new();
        // ECDSA_SIG_set0 takes ownership of both numbers, so ECDSA_SIG_free is the only release
        // they need.
        ECDSA_SIG_set0(sig, BN_bin2bn(rs[0].data(), static_cast<int>(rs[0].size()), nullptr),
                       BN_bin2bn(rs[1].data(), static_cast<int>(rs[1].size()), nullptr));
        // A null output pointer makes i2d_ECDSA_SIG allocate the buffer itself, which is why it is
        // returned with OPENSSL_free.
        unsigned char* der = nullptr;
        const int length = i2d_ECDSA_SIG(sig, &der);
        signature.assign(der, der + length);
        OPENSSL_free(der);
        ECDSA_SIG_free(sig);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1) return false;
    // The result is 1 for a match, 0 for a mismatch and may be negative for an error, so comparing
    // with 1 counts an error as not verified.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

class SoftHsmToken : public ::testing::Test {
  protected:
    // The token and its three keys are created once and shared by the whole suite. Without SoftHSM
    // hsm_ stays null, and SetUp repeats the same check before a test body gets to use the
    // pointer.
    static void SetUpTestSuite() {
        if (!testpeers::softhsm_skip_reason().empty()) return;
        hsm_ = std::make_unique<testpeers::SoftHsm>();
        hsm_->init_token(kToken, kPin);
        hsm_->generate(kToken, kPin, "rsa:2048", "01", "rsa key");
        hsm_->generate(kToken, kPin, "EC:prime256v1", "02", "ec key");
        // This key demands a login for each signature, so it is kept out of the table of the
        // signature test, which counts on a single PIN question.
        hsm_->generate(kToken, kPin, "EC:prime256v1", "03", "always key", {"--always-auth"});
    }
    static void TearDownTestSuite() { hsm_.reset(); }

    void SetUp() override {
        if (const auto reason = testpeers::softhsm_skip_reason(); !reason.empty())
            QUORV_SKIP_UNLESS_CI(reason);
    }

    // ASSERT macros need a void function, so a failed load is recorded with EXPECT and reported as
    // null. Callers have to assert the pointer before they use it.
    ProviderPtr load() {
        auto provider = load_provider(testpeers::softhsm_module(), true);
        EXPECT_TRUE(provider) << (provider ? "" : provider.error().message);
        return provider ? *provider : nullptr;
    }

    // Gathers the keys of all the provider's tokens in one list, each entry added together with
    // the index of the token it came from.
    std::vector<TokenKeyEntryPtr> identities(const ProviderPtr& provider) {
        std::vector<TokenKeyEntryPtr> out;
        for (std::size_t i = 0; i < provider->token_count(); ++i)
            add_identities(out, provider, i, list_keys(*provider, i));
        return out;
    }

    // The ids given to generate() as "01" to "03" come back as a single raw byte, so 0x01 finds
    // "rsa key". An id that is not on the token gives null.
    static TokenKeyEntryPtr with_id(const std::vector<TokenKeyEntryPtr>& entries, std::uint8_t id) {
        for (const auto& entry : entries) {
            if (entry->id == Bytes{id}) return entry;
        }
        return nullptr;
    }

    static std::unique_ptr<testpeers::SoftHsm> hsm_;
    runtime::Runtime runtime_{1, 2};
};

std::unique_ptr<testpeers::SoftHsm> SoftHsmToken::hsm_;

TEST_F(SoftHsmToken, ListsTheKeysSshKeygenExports) {
    auto provider = load();
    ASSERT_TRUE(provider);
    ASSERT_EQ(provider->token_count(), 1u);
    EXPECT_EQ(provider->token(0).label, kToken);
    EXPECT_TRUE(provider->token(0).login_required);

    // No PIN prompter takes part here: the public keys are listed although the token reports that
    // it requires a login.
    const auto entries = identities(provider);
    std::vector<std::string> ours;
    for (const auto& entry : entries)
        ours.push_back(entry->public_key.algorithm + " " + base64(entry->public_key.blob));
    std::vector<std::string> theirs;
    for (const auto& line : hsm_->ssh_keygen_lines()) {
        // Keeps the text before the second space, so "ssh-rsa AAAA comment" becomes "ssh-rsa
        // AAAA". A line without a comment is kept whole, because find then returns npos.
        theirs.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
    }
    // Sorting both lists takes the order of listing out of the comparison, while a missing, extra
    // or repeated key still makes them differ.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    ASSERT_TRUE(with_id(entries, 0x01));
    EXPECT_EQ(with_id(entries, 0x01)->comment, "rsa key (PKCS#11 token 'quorv token')");
    // The modulus length is in bytes: 2048 / 8 = 256.
    EXPECT_EQ(std::get<RsaKind>(with_id(entries, 0x01)->kind).modulus_len, 256u);
}

TEST_F(SoftHsmToken, WrongPinThenRightPin) {
    auto provider = load();
    ASSERT_TRUE(provider);
    // The answers are used in order, so the first login gets the wrong PIN and the second the
    // right one.
    PinPrompter prompter({answer("0000"), answer(kPin)});
    const PinPrompt prompt{&prompter, "softhsm.test", 22};
    const auto wrong = runtime_.block_on(ensure_token_login(provider, 0, kUserNormal, prompt));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "PKCS#11 login failed: PIN incorrect");
    // Two views of the login state are compared: the flag kept with the token and what
    // is_logged_in reports. A refused PIN must leave both false, or the next call would have no
    // reason to ask again.
    EXPECT_FALSE(provider->token(0).logged_in.load());
    EXPECT_FALSE(is_logged_in(*provider, 0));

    const auto right = runtime_.block_on(ensure_token_login(provider, 0, kUserNormal, prompt));
    ASSERT_TRUE(right) << right.error().message;
    EXPECT_TRUE(provider->token(0).logged_in.load());
    EXPECT_TRUE(is_logged_in(*provider, 0));
    const auto questions = prompter.questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "Enter PIN for 'quorv token':");
}

TEST_F(SoftHsmToken, SignaturesVerifyWithTheTokensPublicKeys) {
    auto provider = load();
    ASSERT_TRUE(provider);
    const auto entries = identities(provider);
    // One answer serves all four cases, so a second PIN question would find no answer left.
    PinPrompter prompter({answer(kPin)});
    const Bytes data = {'s', 'e', 's', 's', 'i', 'o', 'n', 1, 2, 3};
    // For an RSA key the agent flags choose the hash, and 0 selects the old "ssh-rsa" form with
    // SHA-1. The EC key has a single algorithm and is signed with no flags.
    struct Case {
        std::uint8_t id;
        std::uint32_t flags;
        const char* algorithm;
    } cases[] = {
        {0x01, kAgentSignRsaSha512, "rsa-sha2-512"},
        {0x01, kAgentSignRsaSha256, "rsa-sha2-256"},
        {0x01, 0, "ssh-rsa"},
        {0x02, 0, "ecdsa-sha2-nistp256"},
    };
    for (const auto& c : cases) {
        const auto entry = with_id(entries, c.id);
        ASSERT_TRUE(entry);
        // Each case gets a new signer, yet just one question is counted at the end: the login
        // belongs to the token and not to the signer.
        auto signer = make_token_signer(entry, PinPrompt{&prompter, "softhsm.test", 22}, runtime_.executor());
        EXPECT_EQ(signer->key_blob(), entry->public_key.blob);
        const auto blob = signer->sign(data, c.flags);
        ASSERT_TRUE(blob) << blob.error().message;
        const auto parts = ssh_strings(*blob);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(std::string(parts[0].begin(), parts[0].end()), c.algorithm);
        // The verifying key is exported through hsm_ and not taken from the entry, so a wrongly
        // listed key cannot confirm its own signature.
        EXPECT_TRUE(verifies(hsm_->public_key_der(kToken, c.id == 1 ? "01" : "02"), data, *blob))
            << c.algorithm;
    }
    EXPECT_EQ(prompter.questions().size(), 1u);  // the token stays logged in
}

TEST_F(SoftHsmToken, AlwaysAuthenticateKeySignsAfterALoginForEachSignature) {
    auto provider = load();
    ASSERT_TRUE(provider);
    const auto entry = with_id(identities(provider), 0x03);
    ASSERT_TRUE(entry);
    PinPrompter prompter({answer(kPin), answer(kPin)});
    auto signer = make_token_signer(entry, PinPrompt{&prompter, "softhsm.test", 22}, runtime_.executor());
    const Bytes data = {4, 5, 6};
    for (int round = 1; round <= 2; ++round) {
        const auto blob = signer->sign(data, 0);
        ASSERT_TRUE(blob) << "round " << round << ": " << blob.error().message;
        EXPECT_TRUE(verifies(hsm_->public_key_der(kToken, "03"), data, *blob));
        // The count must be 1 after the first signature and 2 after the second: one question for
        // each signature, with no extra one for the token's own login.
        EXPECT_EQ(prompter.questions().size(), static_cast<std::size_t>(round));
    }
}

}  // namespace
}  // namespace quorv::ssh::pkcs11

// The signature algorithm of a public-key request: RequiredRSASize, the accepted list, the
// server's RSA preference, certificates; the security-key filter; key blobs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "ssh/userauth/key_algorithm.hpp"
#include "ssh/userauth/key_text.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::userauth {
namespace {

// The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value;
// after a failure the caller goes on with a null key.
Key generate(enum ssh_keytypes_e type, int bits) {
    ssh_key key = nullptr;
    EXPECT_EQ(ssh_pki_generate(type, bits, &key), SSH_OK);
    return Key(key);
}

// A list that was set, even to nothing, differs from a default policy: `accepting({})` admits no
// algorithm, while a policy with no list admits the server's choice.
AlgorithmPolicy accepting(std::vector<std::string> names) {
    AlgorithmPolicy p;
    p.accepted = std::move(names);
    return p;
}

// The same numbers serve as the server's preference and as the choice returned, and
// `rsa_algorithm_name` turns them into names. `kNone` stands for a server that announced nothing,
// which is kept apart from `kRsaHashUnknown`, where asking failed.
constexpr std::uint8_t k256 = 0, k512 = 1, kLegacy = 2, kNone = 3;

// For a plain RSA key the server's preference is taken if the list admits it, otherwise another
// hash that the list does admit.
TEST(KeyAlgorithmTest, RsaChoicesFollowTheListAndTheServer) {
    Key rsa = generate(SSH_KEYTYPE_RSA, 2048);
    struct Case {
        std::string name;
        AlgorithmPolicy policy;
        bool certificate;
        std::uint8_t server;
        std::uint8_t expected;
    };
    // With only rsa-sha2-256 accepted, a server that prefers 512 still gets 256. A certificate is
    // matched by its own certificate name, so "rsa-sha2-512" does not admit it. When only the 512
    // certificate name is listed, servers preferring 256 or legacy get 512 too, while `kNone` is
    // passed through unchanged; the name rule tested below gives rsa-sha2-512 for that value as
    // well.
    const std::vector<Case> cases{
        {"no list takes the server's", AlgorithmPolicy{}, false, k512, k512},
        {"no list, server prefers sha256", AlgorithmPolicy{}, false, k256, k256},
        {"only sha256 accepted", accepting({"rsa-sha2-256"}), false, k512, k256},
        {"no RSA name accepted", accepting({"ssh-ed25519"}), false, k512, kNotOffered},
        {"empty list", accepting({}), false, k512, kNotOffered},
        {"question failed, no list", AlgorithmPolicy{}, false, kRsaHashUnknown, kLegacy},
        {"certificate, server 512", accepting({"rsa-sha2-512-cert-v01@openssh.com"}), true, k512, k512},
        {"certificate, server 256", accepting({"rsa-sha2-512-cert-v01@openssh.com"}), true, k256, k512},
        {"certificate, server legacy", accepting({"rsa-sha2-512-cert-v01@openssh.com"}), true, kLegacy, k512},
        {"certificate, nothing announced", accepting({"rsa-sha2-512-cert-v01@openssh.com"}), true, kNone,
         kNone},
        {"plain name does not admit the certificate", accepting({"rsa-sha2-512"}), true, k512, kNotOffered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_key_algorithm(rsa.get(), c.certificate, c.policy, c.server), c.expected);
    }
}

TEST(KeyAlgorithmTest, ASmallRsaKeyIsNotOfferedWhateverTheList) {
    auto& capture = quorv::test::LogCapture::get();
    // The log capture is shared by the tests, so it is emptied first; otherwise lines from an
    // earlier test could spoil the count of one.
    capture.clear();
    Key rsa = generate(SSH_KEYTYPE_RSA, 1024);
    AlgorithmPolicy policy;
    // No accepted list is set, so the refusal can come from the size alone.
    policy.required_rsa_size = 2048;
    EXPECT_EQ(choose_key_algorithm(rsa.get(), false, policy, k512), kNotOffered);
    EXPECT_EQ(capture.count("RSA key of 1024 bits is below RequiredRSASize 2048; skipped"), 1u);
    // The minimum is inclusive: a 1024-bit key passes when 1024 is required.
    policy.required_rsa_size = 1024;
    EXPECT_EQ(choose_key_algorithm(rsa.get(), false, policy, k512), k512);
}

// The size is the number of whole bytes times eight, after one leading zero byte is taken off.
TEST(KeyAlgorithmTest, ModulusSizeCountsBytesLessALeadingZero) {
    // 129 bytes with a zero in front leave 128, and 128 times 8 is 1024.
    std::vector<std::uint8_t> padded(129, 0xAB);
    padded[0] = 0;
    EXPECT_EQ(rsa_modulus_bits(padded), 1024u);
    // The top bit of 0x7F is clear, yet the answer stays 1024 and not 1023, because bytes are
    // counted and not significant bits.
    EXPECT_EQ(rsa_modulus_bits(std::vector<std::uint8_t>(128, 0x7F)), 1024u);
    // A first byte with its top bit set and no zero before it is a negative number in the SSH
    // encoding, so the size is 0, as it is for an empty modulus.
    EXPECT_EQ(rsa_modulus_bits(std::vector<std::uint8_t>(128, 0x80)), 0u);
    EXPECT_EQ(rsa_modulus_bits({}), 0u);
}

// For keys other than RSA `kLegacy` means the key type's single algorithm, whatever hash the
// server prefers. The list still decides whether the key is offered.
TEST(KeyAlgorithmTest, OtherKeysUseTheirOwnAlgorithm) {
    Key ed = generate(SSH_KEYTYPE_ED25519, 0);
    Key ec = generate(SSH_KEYTYPE_ECDSA_P256, 256);
    EXPECT_EQ(choose_key_algorithm(ed.get(), false, AlgorithmPolicy{}, k512), kLegacy);
    EXPECT_EQ(choose_key_algorithm(ed.get(), false, accepting({"ssh-ed25519"}), k512), kLegacy);
    // The flag, not the key object, says that a certificate is meant; the plain name then no
    // longer suffices and the certificate name is needed.
    EXPECT_EQ(choose_key_algorithm(ed.get(), true, accepting({"ssh-ed25519"}), k512), kNotOffered);
    EXPECT_EQ(choose_key_algorithm(ed.get(), true, accepting({"ssh-ed25519-cert-v01@openssh.com"}), k512),
              kLegacy);
    EXPECT_EQ(choose_key_algorithm(ec.get(), false, accepting({"ecdsa-sha2-nistp256"}), k512), kLegacy);
    EXPECT_EQ(choose_key_algorithm(ec.get(), false, accepting({"ssh-ed25519"}), k512), kNotOffered);
    EXPECT_EQ(algorithm_for_choice(ec.get(), true, kLegacy), "ecdsa-sha2-nistp256-cert-v01@openssh.com");
}

// Any value yields a name, so a name cannot show that a key was refused; a caller has to compare
// the choice with `kNotOffered` first.
TEST(KeyAlgorithmTest, TheNameRuleGivesSha512ForEveryOtherValue) {
    EXPECT_EQ(rsa_algorithm_name(0), "rsa-sha2-256");
    EXPECT_EQ(rsa_algorithm_name(1), "rsa-sha2-512");
    EXPECT_EQ(rsa_algorithm_name(2), "ssh-rsa");
    EXPECT_EQ(rsa_algorithm_name(3), "rsa-sha2-512");
    EXPECT_EQ(rsa_algorithm_name(0xff), "rsa-sha2-512");
}

TEST(KeyAlgorithmTest, BlobsRoundTripAndStringsAreLengthPrefixed) {
    // The byte already in the buffer shows that the string is appended and nothing is overwritten:
    // 9 stays, then the length 3 as four big-endian bytes, then the text.
    std::vector<std::uint8_t> buffer{9};
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    put_ssh_string(buffer, bytes);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{9, 0, 0, 0, 3, 'a', 'b', 'c'}));

    Key ed = generate(SSH_KEYTYPE_ED25519, 0);
    Key back = public_key_from_wire(public_blob(ed.get()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_public_key(back.get(), ed.get()));
    // The framing is right, a length of 7 and seven bytes, but "ssh-xyz" is no key type, so the
    // result is a null key and not a partly read one.
    const std::uint8_t junk[] = {0, 0, 0, 7, 's', 's', 'h', '-', 'x', 'y', 'z'};
    EXPECT_FALSE(public_key_from_wire(junk));
    EXPECT_FALSE(public_key_from_wire({}));
}

TEST(KeyAlgorithmTest, SecurityKeyIdentitiesAreDroppedWithoutAProvider) {
    auto& capture = quorv::test::LogCapture::get();
    capture.clear();
    const std::string sk_line =
        "sk-ssh-ed25519@openssh.com "
        "AAAAGnNrLXNzaC1lZDI1NTE5QG9wZW5zc2guY29tAAAAIEX/dQ0v4127bEo8eeG1EV0ApO2lWbSnN6RWusn/"
        "NjqIAAAABHNzaDo= "
        "test";
    Key sk = parse_public_key_line(sk_line);
    ASSERT_TRUE(sk);
    // The second argument is only the label that the log line uses for the key.
    EXPECT_FALSE(keep_identity_without_sk_provider(sk.get(), "agent key test"));
    EXPECT_EQ(
        capture.count("ignoring authenticator-hosted key agent key test as no SecurityKeyProvider has been "
                      "specified"),
        1u);
    Key ed = generate(SSH_KEYTYPE_ED25519, 0);
    EXPECT_TRUE(keep_identity_without_sk_provider(ed.get(), "x"));
    // A null key is kept: the filter drops only what it recognises as a security key.
    EXPECT_TRUE(keep_identity_without_sk_provider(nullptr, "x"));
}

}  // namespace
}  // namespace quorv::ssh::userauth

namespace quorv::ssh::userauth {
namespace {

// Certificates are made with the real `ssh-keygen`, which must be on the path, for each of the
// three key types.
TEST(KeyAlgorithmTest, ACertificateNamesTheKeyItCertifies) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorv-cert-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + d + "/ca").c_str()), 0);
    for (const std::string type : {"rsa", "ed25519", "ecdsa"}) {
        SCOPED_TRACE(type);
        const std::string key = fmt::format("{}/{}", d, type);
        ASSERT_EQ(std::system(fmt::format("ssh-keygen -q -t {} -N '' -f {}", type, key).c_str()), 0);
        // Signing writes the certificate next to the public key with the ending "-cert.pub", which
        // is the file read next.
        ASSERT_EQ(std::system(fmt::format("ssh-keygen -q -s {}/ca -I id -n someone {}.pub", d, key).c_str()),
                  0);
        Key cert = certificate_of_file(key + "-cert.pub");
        ASSERT_TRUE(cert);
        EXPECT_TRUE(is_certificate(cert.get()));
        // The key taken out of the certificate must be a plain key, equal to the one in the key's
        // own file, so that the two can be matched.
        Key plain = certified_key(cert.get());
        ASSERT_TRUE(plain);
        EXPECT_FALSE(is_certificate(plain.get()));
        Key own = public_key_of_file(key);
        ASSERT_TRUE(own);
        EXPECT_TRUE(same_public_key(plain.get(), own.get()));
        // An ordinary public key file is refused here with a null key, not returned as if it were
        // a certificate.
        EXPECT_FALSE(certificate_of_file(key + ".pub"));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorv::ssh::userauth

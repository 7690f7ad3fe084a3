// Certificates made by "ssh-keygen -s" (user and host, several key kinds) parse with the
// principals, validity, serial, key id, type and CA that ssh-keygen was given.
#include <gtest/gtest.h>

#include "keygen.hpp"
#include "ssh/knownhosts/public_key.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::knownhosts::oracle {
namespace {

// 2030-01-01T00:00:00Z and 2031-06-15T12:30:00Z.
constexpr std::uint64_t kFrom = 1893456000;
// Both bounds have to match the -V interval in the test. Its end, 20310615123000, equals
// 1939293000 only when read as UTC, which holds because keygen sets TZ.
constexpr std::uint64_t kTo = 1939293000;

// One signing job and the type column expected of its result. A bits of 0 leaves the size to
// ssh-keygen, and an empty principals list leaves out -n altogether.
struct CertCase {
    const char* key_type;
    int bits;
    const char* ca_type;
    bool host;
    std::vector<std::string> principals;
    std::uint64_t serial;
    const char* expected_type;
};

class CertificateOracle : public ::testing::TestWithParam<CertCase> {
  protected:
    quorv::test::TempHome home;
};

TEST_P(CertificateOracle, FieldsAreThoseSshKeygenSigned) {
    const auto& c = GetParam();
    const auto dir = home.root();
    const auto ca = make_key(dir, "ca", c.ca_type);
    const auto key = make_key(dir, "key", c.key_type, c.bits);
    std::string names;
    // Builds the comma list that -n takes: the separator is added once names holds something, so
    // {"alice", "bob"} gives "alice,bob" and an empty list gives no text.
    for (const auto& p : c.principals) names += (names.empty() ? "" : ",") + p;
    std::vector<std::string> args{"-q",
                                  "-s",
                                  (dir / "ca").string(),
                                  "-I",
                                  "id of key \xC3\xA9",
                                  "-z",
                                  std::to_string(c.serial),
                                  "-V",
                                  "20300101000000:20310615123000"};
    if (c.host) args.push_back("-h");
    if (!names.empty()) args.insert(args.end(), {"-n", names});
    // The public file to sign goes last, after all options. ssh-keygen writes the certificate
    // beside it, so key.pub gives the key-cert.pub read below.
    args.push_back((dir / "key.pub").string());
    auto r = keygen(args);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto cert = read_public_file(dir / "key-cert.pub");
    ASSERT_EQ(cert.type, c.expected_type);

    // The second argument says whether a certificate is acceptable; the same blob is parsed again
    // with false further down and has to be refused.
    auto parsed = parse_public_key(cert.blob, true);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_TRUE(parsed->is_certificate);
    EXPECT_EQ(parsed->blob, cert.blob);
    EXPECT_TRUE(type_name_agrees(cert.type, *parsed));
    ASSERT_TRUE(parsed->certificate);
    const auto& info = *parsed->certificate;
    EXPECT_EQ(info.cert_type, c.host ? kHostCertificate : kUserCertificate);
    EXPECT_EQ(info.serial, c.serial);
    EXPECT_EQ(info.key_id, "id of key \xC3\xA9");
    EXPECT_EQ(info.principals, c.principals);
    EXPECT_EQ(info.valid_after, kFrom);
    EXPECT_EQ(info.valid_before, kTo);
    EXPECT_EQ(info.key_type, key.type);
    EXPECT_EQ(info.key_blob, key.blob) << "the certified key's canonical blob";
    // Two blobs are kept apart: blob is the whole certificate, while plain_blob is the key inside
    // it, byte for byte what key.pub held before signing.
    EXPECT_EQ(parsed->plain_blob, key.blob);
    EXPECT_EQ(info.ca_key_type, ca.type);
    EXPECT_EQ(info.ca_key_blob, ca.blob);

    auto refused = parse_public_key(cert.blob, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "certificate where a plain key is required");

    // One byte more after the signature.
    Bytes longer = cert.blob;
    // The byte goes onto a copy, so what fails is a certificate that parsed a moment ago with just
    // one zero byte added.
    longer.push_back(0);
    auto trailing = parse_public_key(longer, true);
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message, "trailing data after key");
}

// The expected type follows the certified key and not the CA: ed25519 signed by rsa is still
// ssh-ed25519-cert-v01. The serials include 0 and 18446744073709551615, the largest 64-bit value,
// which a signed or narrower field would lose.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CertificateOracle,
    ::testing::Values(
        CertCase{"ed25519", 0, "ed25519", false, {"alice", "bob"}, 42, "ssh-ed25519-cert-v01@openssh.com"},
        CertCase{"ed25519", 0, "rsa", true, {"web1.test", "10.0.0.7"}, 7, "ssh-ed25519-cert-v01@openssh.com"},
        CertCase{"ecdsa",
                 256,
                 "ecdsa",
                 true,
                 {"db.test"},
                 18446744073709551615ULL,
                 "ecdsa-sha2-nistp256-cert-v01@openssh.com"},
        CertCase{"ecdsa", 521, "ed25519", false, {}, 0, "ecdsa-sha2-nistp521-cert-v01@openssh.com"},
        CertCase{"rsa", 2048, "ecdsa", false, {"carol"}, 1, "ssh-rsa-cert-v01@openssh.com"}));

}  // namespace
}  // namespace quorv::ssh::knownhosts::oracle

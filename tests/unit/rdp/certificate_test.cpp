/*
 * Pins the text form of a certificate fingerprint and the messages for input that holds no
 * readable certificate.
 */
#include <gtest/gtest.h>

#include "rdp/certificate.hpp"

namespace quorv::rdp {
namespace {

TEST(RdpCertificate, FingerprintIsUnpaddedBase64OfSha256) {
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    // A SHA-256 digest has 32 bytes, which padded base64 writes as 44 characters with one closing
    // '='; 43 remain here.
    EXPECT_EQ(certificate_fingerprint(abc), "SHA256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0");
}

TEST(RdpCertificate, UnreadableCertificates) {
    EXPECT_EQ(certificate_der_from_pem("not a certificate").message(),
              "could not read the server certificate");
    EXPECT_EQ(strict_certificate_problem({}, "host"), "no certificate");
    EXPECT_EQ(strict_certificate_problem({{1, 2, 3}}, "host"), "the certificate cannot be read");
}

}  // namespace
}  // namespace quorv::rdp

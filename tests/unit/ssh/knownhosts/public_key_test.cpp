// Parsing key and certificate blobs: canonical plain blobs, the size limits of every field,
// and the exact message of each refusal.
#include <gtest/gtest.h>

#include "blobs.hpp"
#include "ssh/knownhosts/public_key.hpp"

namespace quorv::ssh::knownhosts {
namespace {

std::string error_of(const Bytes& blob, bool allow_certificate = true) {
    auto parsed = parse_public_key(blob, allow_certificate);
    return parsed ? "parsed" : parsed.error().message;
}

Bytes with_name_then(std::string_view name, std::initializer_list<Bytes> strings) {
    Bytes out;
    put_ssh_string(out, name);
    for (const auto& s : strings) put_ssh_string(out, s);
    return out;
}

TEST(PublicKey, TypeNamesAreExactAndCanonical) {
    EXPECT_EQ(parse_key_type_name("rsa-sha2-512").type_class, KeyTypeClass::Plain);
    EXPECT_EQ(parse_key_type_name("ssh-mldsa44-ed25519-cert").type_class, KeyTypeClass::Certificate);
    EXPECT_EQ(parse_key_type_name("ssh-dss").type_class, KeyTypeClass::Unknown);
    EXPECT_EQ(parse_key_type_name("SSH-RSA").type_class, KeyTypeClass::Unknown);
    EXPECT_EQ(key_type_name(false, parse_key_type_name("webauthn-sk-ecdsa-sha2-nistp256@openssh.com").kind),
              "sk-ecdsa-sha2-nistp256@openssh.com");
    EXPECT_EQ(key_type_name(true, parse_key_type_name("rsa-sha2-256-cert-v01@openssh.com").kind),
              "ssh-rsa-cert-v01@openssh.com");
}

TEST(PublicKey, ATrailingZeroOfTheNameIsDroppedAndAnInnerOneRefused) {
    Bytes trailing = blobs::ed25519(1, std::string_view("ssh-ed25519\0", 12));
    auto parsed = parse_public_key(trailing, false);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->plain_blob, blobs::ed25519(1));
    EXPECT_EQ(parsed->blob, parsed->plain_blob) << "a plain key's blob is its canonical blob, not the input";
    EXPECT_EQ(error_of(blobs::ed25519(1, std::string_view("ssh-ed\0 25519", 13))), "bad key type");
}

TEST(PublicKey, RsaSha2NamesAndPaddedMpintsCanonicaliseToOneBlob) {
    Bytes padded;
    put_ssh_string(padded, "rsa-sha2-512");
    put_ssh_string(padded, Bytes{0x00, 0x00, 0x01, 0x00, 0x01});
    Bytes n(256, 0xC5);
    n.insert(n.begin(), {0x00, 0x00});
    put_ssh_string(padded, n);
    auto a = parse_public_key(padded, false);
    auto b = parse_public_key(blobs::rsa(256), false);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->plain_blob, b->plain_blob);
    EXPECT_EQ(a->plain_blob, blobs::rsa(256));
    EXPECT_EQ(a->bits, 2048u);
}

TEST(PublicKey, RsaModulusLimits) {
    // 1023 significant bits: 128 bytes with the top bit clear.
    auto short_key = parse_public_key(blobs::rsa(128, 0x45), false);
    ASSERT_FALSE(short_key);
    EXPECT_TRUE(short_key.error().rsa_too_short());
    EXPECT_EQ(short_key.error().message, "RSA key is shorter than 1024 bits");
    auto exact = parse_public_key(blobs::rsa(128, 0xC5), false);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->bits, 1024u);
    EXPECT_EQ(error_of(blobs::rsa(2048, 0xC5)), "parsed") << "2049 bytes starting with 0";
    Bytes big(2049, 0x01);
    EXPECT_EQ(error_of(with_name_then("ssh-rsa", {{0x03}, big})), "bad RSA modulus");
    EXPECT_EQ(error_of(with_name_then("ssh-rsa", {{0x83}, Bytes(200, 0x40)})), "bad RSA exponent")
        << "negative";
    Bytes cut = blobs::rsa(200);
    cut.pop_back();
    EXPECT_EQ(error_of(cut), "bad RSA modulus");
}

TEST(PublicKey, EcdsaCurvesAndPoints) {
    Bytes p384_named_p256 = with_name_then("ecdsa-sha2-nistp384", {});
    put_ssh_string(p384_named_p256, "nistp256");
    put_ssh_string(p384_named_p256, Bytes(97, 4));
    EXPECT_EQ(error_of(p384_named_p256), "ECDSA curve does not match key type");

    for (auto [size, first, expected] : {std::tuple{67u, 0x02, "parsed"},
                                         {67u, 0x03, "parsed"},
                                         {66u, 0x02, "bad ECDSA point"},
                                         {133u, 0x04, "parsed"},
                                         {133u, 0x02, "bad ECDSA point"},
                                         {0u, 0x04, "bad ECDSA point"}}) {
        Bytes point(size, 0x33);
        if (size > 0) point[0] = static_cast<std::uint8_t>(first);
        Bytes blob = with_name_then("ecdsa-sha2-nistp521", {});
        put_ssh_string(blob, "nistp521");
        put_ssh_string(blob, point);
        EXPECT_EQ(error_of(blob), expected) << size << " bytes, first " << first;
    }
    Bytes inner_zero = with_name_then("ecdsa-sha2-nistp256", {});
    put_ssh_string(inner_zero, std::string_view("nist\0p256", 9));
    EXPECT_EQ(error_of(inner_zero), "bad ECDSA curve name");
}

TEST(PublicKey, WebauthnSecurityKeysAreSkEcdsaWithTheCanonicalName) {
    Bytes blob = with_name_then("webauthn-sk-ecdsa-sha2-nistp256@openssh.com", {});
    put_ssh_string(blob, "nistp256");
    Bytes point(65, 7);
    point[0] = 4;
    put_ssh_string(blob, point);
    put_ssh_string(blob, std::string_view("ssh:\0", 5));
    auto parsed = parse_public_key(blob, false);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->kind.family, KeyKind::Family::SkEcdsa);
    Bytes expected = with_name_then("sk-ecdsa-sha2-nistp256@openssh.com", {});
    put_ssh_string(expected, "nistp256");
    put_ssh_string(expected, point);
    put_ssh_string(expected, "ssh:");
    EXPECT_EQ(parsed->plain_blob, expected);
}

TEST(PublicKey, Ed25519AndHybridLengths) {
    EXPECT_EQ(error_of(with_name_then("ssh-ed25519", {Bytes(31, 1)})), "bad Ed25519 key length");
    EXPECT_EQ(error_of(with_name_then("ssh-ed25519", {})), "bad Ed25519 key");
    EXPECT_EQ(error_of(with_name_then("ssh-mldsa44-ed25519", {Bytes(1344, 1)})), "parsed");
    EXPECT_EQ(error_of(with_name_then("ssh-mldsa44-ed25519", {Bytes(1343, 1)})), "bad ML-DSA key length");
    Bytes extra = blobs::ed25519(1);
    extra.push_back(0);
    EXPECT_EQ(error_of(extra), "trailing data after key");
    EXPECT_EQ(error_of(with_name_then("ssh-foo", {})), "unknown key type ssh-foo");
}

TEST(PublicKey, CertificateFieldsAndRefusals) {
    blobs::Cert cert;
    cert.principals = {"a", "b\xFF"};
    auto parsed = parse_public_key(cert.build(), true);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->certificate->principals, (std::vector<std::string>{"a", "b\xEF\xBF\xBD"}));
    EXPECT_EQ(parsed->plain_blob, blobs::ed25519(0x11));
    EXPECT_EQ(parsed->blob, cert.build());

    EXPECT_EQ(error_of(cert.build(), false), "certificate where a plain key is required");

    blobs::Cert ca_is_cert;
    ca_is_cert.ca = blobs::Cert{}.build();
    EXPECT_EQ(error_of(ca_is_cert.build()), "bad certificate CA key");

    blobs::Cert type3;
    type3.cert_type = 3;
    EXPECT_EQ(error_of(type3.build()), "unknown certificate type");

    blobs::Cert many;
    many.principals.assign(256, "p");
    EXPECT_EQ(error_of(many.build()), "parsed");
    many.principals.push_back("p");
    EXPECT_EQ(error_of(many.build()), "bad certificate");

    blobs::Cert none;
    none.principals.clear();
    auto empty = parse_public_key(none.build(), true);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->certificate->principals.empty());

    blobs::Cert bad_options;
    bad_options.critical_options = {0, 0, 0, 1, 'x'};  // a name without its data
    EXPECT_EQ(error_of(bad_options.build()), "bad certificate");

    Bytes longer = cert.build();
    longer.push_back(1);
    EXPECT_EQ(error_of(longer), "trailing data after key");
}

}  // namespace
}  // namespace quorv::ssh::knownhosts

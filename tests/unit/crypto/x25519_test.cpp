/*
 * Checks X25519 against the RFC 7748 vectors, then against itself with generated keys, and finally
 * with peer keys it has to refuse. Hex literals are decoded into vectors, passed on as fixed-size
 * spans, and results are turned back into hex for comparison, so a failure prints readable values.
 */
#include <gtest/gtest.h>

#include "crypto/x25519.hpp"
#include "test_bytes.hpp"

namespace quorv::crypto {
namespace {

using test::fixed;
using test::hex;
using test::hex_of;

TEST(X25519, Rfc7748FunctionVectors) {
    // Section 5.2: scalar, u-coordinate, output (the second u has its top bit set, which the
    // function must ignore).
    struct Case {
        const char *scalar, *u, *out;
    };
    const Case cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const auto& c : cases) {
        // fixed() returns a span into the vector without copying, so the decoded bytes need a
        // named vector that lives through the call.
        auto scalar = hex(c.scalar);
        auto u = hex(c.u);
        auto out = x25519_shared_secret(fixed<32>(scalar), fixed<32>(u));
        ASSERT_TRUE(out) << out.message();
        EXPECT_EQ(hex_of(out->span()), c.out);
    }
}

TEST(X25519, Rfc7748DiffieHellman) {
    // Section 6.1.
    auto alice = hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
    auto bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    auto alice_pub = x25519_public_key(fixed<32>(alice));
    auto bob_pub = x25519_public_key(fixed<32>(bob));
    EXPECT_EQ(hex_of(alice_pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex_of(bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own secret with the other's public key, and both orders must reach
    // the same published value.
    auto ab = x25519_shared_secret(fixed<32>(alice), bob_pub);
    auto ba = x25519_shared_secret(fixed<32>(bob), alice_pub);
    ASSERT_TRUE(ab);
    ASSERT_TRUE(ba);
    EXPECT_EQ(hex_of(ab->span()), shared);
    EXPECT_EQ(hex_of(ba->span()), shared);
}

TEST(X25519, GeneratedPairsAgree) {
    X25519KeyPair a = x25519_generate();
    X25519KeyPair b = x25519_generate();
    // Asserted first because the spans over this secret read 32 bytes straight from data(),
    // whatever its size.
    ASSERT_EQ(a.secret_key.size(), 32u);
    EXPECT_EQ(a.public_key, x25519_public_key(std::span<const std::uint8_t, 32>(a.secret_key.data(), 32)));
    auto ab = x25519_shared_secret(std::span<const std::uint8_t, 32>(a.secret_key.data(), 32), b.public_key);
    auto ba = x25519_shared_secret(std::span<const std::uint8_t, 32>(b.secret_key.data(), 32), a.public_key);
    ASSERT_TRUE(ab);
    ASSERT_TRUE(ba);
    // Random keys have no published answer, so the two sides are compared with each other.
    EXPECT_EQ(ab->view(), ba->view());
}

TEST(X25519, RefusesPeerKeysThatGiveTheAllZeroSecret) {
    // The secret is a working one from the vectors above, so a refusal comes from the peer key.
    auto secret = hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
    // Points of small order: zero, one, and a point of order 8.
    const char* small_order[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
    };
    for (const char* p : small_order) {
        auto peer = hex(p);
        auto shared = x25519_shared_secret(fixed<32>(secret), fixed<32>(peer));
        // ASSERT_FALSE ends the test here if a secret came back, so message() is read from a
        // failure.
        ASSERT_FALSE(shared) << p;
        EXPECT_EQ(shared.message(), "The peer's public key is not a usable X25519 key");
    }
}

}  // namespace
}  // namespace quorv::crypto

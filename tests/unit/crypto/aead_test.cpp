/*
 * Checks XChaCha20-Poly1305 sealing and opening against one published vector, then against damaged
 * copies of it. The vector's members are plain mutable data, so a test can spoil one input and
 * leave the others right. A last test covers a message with no content.
 */
#include <gtest/gtest.h>

#include <functional>

#include "crypto/aead.hpp"
#include "test_bytes.hpp"

namespace quorv::crypto {
namespace {

using test::fixed;
using test::hex;

// The published XChaCha20-Poly1305 test vector (A.3.1 of the XChaCha draft).
struct XChaChaVector {
    std::vector<std::uint8_t> key = test::counting(0x80, 32);
    std::vector<std::uint8_t> nonce = test::counting(0x40, 24);
    std::vector<std::uint8_t> aad = hex("50515253c0c1c2c3c4c5c6c7");
    std::vector<std::uint8_t> plaintext = test::bytes(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
        "sunscreen "
        "would be it.");
    // The 114 bytes of ciphertext come first and the 16-byte tag is the last row, 130 bytes in
    // all. The nonce is not part of it and has to be passed separately.
    std::vector<std::uint8_t> sealed =
        hex("bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
            "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
            "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
            "21f9664c97637da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
};

TEST(Aead, KnownAnswerSealAndOpen) {
    XChaChaVector v;
    auto sealed = aead_seal(fixed<32>(v.key), fixed<24>(v.nonce), v.plaintext, v.aad);
    ASSERT_TRUE(sealed) << sealed.message();
    EXPECT_EQ(test::hex_of(*sealed), test::hex_of(v.sealed));

    auto opened = aead_open(fixed<32>(v.key), fixed<24>(v.nonce), v.sealed, v.aad);
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(opened->view(), test::bytes_view(v.plaintext));
}

// Each case spoils a fresh vector, so no change carries over into the next. The message must be
// the same for all of them, so that it does not tell which input was wrong. Dropping one tag byte
// leaves 129 bytes, still more than a tag, so a length check alone cannot catch it; the 15-byte
// case is one short of a tag.
TEST(Aead, AnyChangeMakesOpeningFailWithTheFixedDetail) {
    XChaChaVector v;
    struct Case {
        const char* name;
        std::function<void(XChaChaVector&)> tamper;
    };
    const Case cases[] = {
        {"flipped ciphertext bit", [](XChaChaVector& x) { x.sealed[5] ^= 0x01; }},
        {"flipped tag bit", [](XChaChaVector& x) { x.sealed.back() ^= 0x80; }},
        {"other associated data", [](XChaChaVector& x) { x.aad[0] ^= 0x01; }},
        {"associated data left out", [](XChaChaVector& x) { x.aad.clear(); }},
        {"other nonce", [](XChaChaVector& x) { x.nonce[23] ^= 0x01; }},
        {"other key", [](XChaChaVector& x) { x.key[0] ^= 0x01; }},
        {"truncated tag", [](XChaChaVector& x) { x.sealed.pop_back(); }},
        {"shorter than a tag", [](XChaChaVector& x) { x.sealed.resize(15); }},
        {"empty", [](XChaChaVector& x) { x.sealed.clear(); }},
    };
    for (const auto& c : cases) {
        XChaChaVector t;
        c.tamper(t);
        auto opened = aead_open(fixed<32>(t.key), fixed<24>(t.nonce), t.sealed, t.aad);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.message(), kCipherFailure) << c.name;
    }
}

TEST(Aead, EmptyPlaintextSealsToTheTagAlone) {
    auto key = test::counting(1, 32);
    auto nonce = test::counting(2, 24);
    auto sealed = aead_seal(fixed<32>(key), fixed<24>(nonce), {});
    ASSERT_TRUE(sealed);
    // The ciphertext is as long as the plaintext, here zero bytes, so only the tag remains.
    // Opening it must succeed with an empty result, which is different from a failure.
    EXPECT_EQ(sealed->size(), kTagSize);
    auto opened = aead_open(fixed<32>(key), fixed<24>(nonce), *sealed);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
}

}  // namespace
}  // namespace quorv::crypto

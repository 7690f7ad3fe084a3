/*
 * Exercises Shielded, which seals secret bytes: keys and text go in, the sealed form is inspected
 * through ciphertext() and salt(), and the plain bytes come back through copy_out(), open_with()
 * or open_text(). Wrapping, key agreement, base64 and cache key derivation run on a sealed key,
 * and their results are compared with the same work done on the raw bytes or with a known answer.
 * Key bytes mostly come from test::counting, so the expected plain bytes are fixed even though the
 * salt differs from seal to seal.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "crypto/aead.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/shield.hpp"
#include "crypto/x25519.hpp"
#include "test_bytes.hpp"

namespace quorv::crypto {
namespace {

using test::fixed;
using test::hex;

// std::search returns the end of the haystack when nothing matches. An empty needle matches at the
// start, so it counts as contained in any haystack that has bytes.
bool contains(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(Shielded, KeyRoundTripsAndIsNotHeldInPlain) {
    auto key = test::counting(0x20, 32);
    Shielded a = Shielded::from_key_bytes(key);
    Shielded b = Shielded::from_key_bytes(key);
    EXPECT_EQ(a.size(), 32u);
    // The sealed form is 16 bytes longer than its content: 32 + 16 = 48.
    EXPECT_EQ(a.ciphertext().size(), 48u);
    EXPECT_EQ(a.salt().size(), 32u);
    // Searching for half of the key also catches a form that holds just the front part of it in
    // plain.
    EXPECT_FALSE(contains(a.ciphertext(), std::span(key).first(16)));
    // Fresh salt for every seal, hence a different sealed form of the same bytes.
    EXPECT_FALSE(std::equal(a.salt().begin(), a.salt().end(), b.salt().begin()));
    // This std::equal takes its length from the first range alone, so it relies on both forms
    // being equally long, as two seals of 32 bytes are.
    EXPECT_FALSE(std::equal(a.ciphertext().begin(), a.ciphertext().end(), b.ciphertext().begin()));
    EXPECT_EQ(a.copy_out().view(), test::bytes_view(key));
    EXPECT_EQ(b.copy_out().view(), test::bytes_view(key));
    EXPECT_TRUE(a.copy_out().locked());
}

TEST(Shielded, GeneratedKeysDifferAndOpenRepeatedly) {
    Shielded a = Shielded::generate();
    Shielded b = Shielded::generate();
    // Kept in a named object because its view is compared with twice below, after later copies
    // have come and gone.
    SecretBytes first = a.copy_out();
    EXPECT_EQ(first.size(), 32u);
    // Opening does not use the value up: a second copy gives the same key.
    EXPECT_EQ(a.copy_out().view(), first.view());
    EXPECT_NE(b.copy_out().view(), first.view());
}

TEST(Shielded, MoveTransfersTheValueAndEmptiesTheSource) {
    auto key = test::counting(1, 32);
    Shielded a = Shielded::from_key_bytes(key);
    Shielded b = std::move(a);
    // The source is read after the move on purpose. It must report size zero and no ciphertext, so
    // the sealed bytes have one holder.
    EXPECT_EQ(a.size(), 0u);              // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.ciphertext().empty());  // NOLINT
    EXPECT_EQ(b.copy_out().view(), test::bytes_view(key));
    // c starts with a random key, so the check after the assignment shows that the moved value
    // took its place.
    Shielded c = Shielded::generate();
    c = std::move(b);  // replacing a held value drops the old one
    EXPECT_EQ(c.copy_out().view(), test::bytes_view(key));
}

TEST(Shielded, WrapUnderMatchesTheCipherAndOpensBack) {
    auto key = test::counting(0x40, 32);
    auto wrapping = test::counting(0x90, 32);
    auto nonce = test::counting(0x10, 24);
    Shielded value = Shielded::from_key_bytes(key);
    // The test picks the nonce itself, which makes the output repeatable and lets it be compared
    // byte for byte with a direct aead_seal of the plain key.
    auto wrapped = value.wrap_under(fixed<32>(wrapping), fixed<24>(nonce));
    ASSERT_TRUE(wrapped) << wrapped.message();
    EXPECT_EQ(wrapped->size(), 48u);
    EXPECT_EQ(*wrapped, *aead_seal(fixed<32>(wrapping), fixed<24>(nonce), key));
    auto opened = aead_open(fixed<32>(wrapping), fixed<24>(nonce), *wrapped);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->view(), test::bytes_view(key));
}

TEST(Shielded, KeyAgreementAndBase64UseTheOpenedKey) {
    // The same key pair as the Diffie-Hellman test in x25519_test.cpp, so the shared secret is
    // known beforehand.
    auto alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    auto bob_pub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    Shielded identity = Shielded::from_key_bytes(alice);
    auto shared = identity.agree(fixed<32>(bob_pub));
    ASSERT_TRUE(shared);
    EXPECT_EQ(test::hex_of(shared->span()),
              "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    auto zero = std::vector<std::uint8_t>(32, 0);
    EXPECT_FALSE(identity.agree(fixed<32>(zero)));

    SecretBytes text = identity.to_base64();
    // Base64 writes 4 characters for every started group of 3 bytes: 32 bytes make 11 groups,
    // hence 44 characters with padding.
    EXPECT_EQ(text.size(), 44u);
    EXPECT_EQ(text.view(), base64_encode(alice));
}

TEST(Shielded, NestedOpensKeepEachOthersBytesAndLeaveNothingPlainBehind) {
    const auto outer_key = test::counting(0x40, 32);
    const auto inner_key = test::counting(0x90, 32);
    // The text is sealed in the 1026-byte form, so opening it inside the callback writes far more
    // than the 32 bytes of the outer key and would cover them if both used one buffer.
    const std::string text(700, 't');
    Shielded outer = Shielded::from_key_bytes(outer_key);
    Shielded inner = Shielded::from_key_bytes(inner_key);
    Shielded form = seal_text(text);
    const std::uint8_t* seen = nullptr;
    outer.open_with([&](std::span<const std::uint8_t> plain) {
        seen = plain.data();
        // Opens made while this one runs must not write over its bytes.
        EXPECT_EQ(inner.copy_out().view(), test::bytes_view(inner_key));
        EXPECT_EQ(open_text(form).view(), text);
        inner.open_with([&](std::span<const std::uint8_t> nested) {
            EXPECT_NE(nested.data(), plain.data());
            EXPECT_TRUE(std::equal(nested.begin(), nested.end(), inner_key.begin(), inner_key.end()));
        });
        // Compared after all the nested opens have finished, so damage done by any of them would
        // show here.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), outer_key.begin(), outer_key.end()));
    });
    // The outermost open of a thread uses that thread's lasting buffer, so it can be read back
    // here: the key bytes are gone from it.
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(std::all_of(seen, seen + 32, [](std::uint8_t b) { return b == 0; }));
    // Clearing the plain buffer leaves the sealed form intact, and the value opens again.
    EXPECT_EQ(outer.copy_out().view(), test::bytes_view(outer_key));
}

TEST(Shielded, OpensConcurrentlyFromSeveralThreads) {
    auto key = test::counting(0x33, 32);
    // All threads share this one object without a lock, so copy_out() has to work when called from
    // several threads at once.
    Shielded value = Shielded::from_key_bytes(key);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (value.copy_out().view() == test::bytes_view(key)) ++good;
            }
        });
    }
    // The threads use value, key and good by reference, so they must end before the total is read:
    // 6 threads times 50 opens is 300.
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 300);
}

TEST(ShieldedText, SealsTheFixedSizeFormAndOpensTheText) {
    // Lengths count bytes, not characters: the UTF-8 case has 11 characters in 16 bytes.
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"one byte", "x"},
        {"utf-8", "p\xc3\xa4ss w\xc3\xb6rd \xf0\x9f\x94\x91"},
        {"exactly 1024 bytes", std::string(1024, 'k')},
    };
    for (const auto& c : cases) {
        Shielded value = seal_text(c.text);
        // Two length bytes plus room for 1024 bytes of text, whatever the text's real length, so
        // the size does not tell how long the text is.
        EXPECT_EQ(value.size(), 1026u) << c.name;
        EXPECT_EQ(value.ciphertext().size(), 1042u) << c.name;
        EXPECT_EQ(value.salt().size(), 32u) << c.name;
        EXPECT_EQ(open_text(value).view(), c.text) << c.name;
        value.open_with([&](std::span<const std::uint8_t> form) {
            // ASSERT_EQ leaves just this lambda, but that is enough to keep the indexing below
            // from running on a form of another size.
            ASSERT_EQ(form.size(), 1026u);
            // The length is stored low byte first: 1024 is 0x0400, so form[0] is 0 and form[1] is
            // 4.
            EXPECT_EQ(form[0] | (form[1] << 8), static_cast<int>(c.text.size())) << c.name;
            EXPECT_TRUE(
                std::all_of(form.begin() + 2 + c.text.size(), form.end(), [](auto b) { return b == 0; }));
        });
    }
}

TEST(ShieldedText, OddFormsOpenSafely) {
    // A length field above 1024 is cut to 1024.
    std::vector<std::uint8_t> form(1026, 'a');
    // Both bytes at 0xff read as 65535, while 1024 bytes follow the length field.
    form[0] = 0xff;
    form[1] = 0xff;
    EXPECT_EQ(open_text(Shielded::seal(form)).size(), 1024u);
    // Bytes that are not UTF-8 give the empty text.
    std::vector<std::uint8_t> bad(1026, 0);
    // The length 3 covers 'a', 0xc3 and 'b'; the high length byte stays 0.
    bad[0] = 3;
    bad[2] = 'a';
    bad[3] = 0xc3;  // a lead byte without its continuation
    bad[4] = 'b';
    EXPECT_TRUE(open_text(Shielded::seal(bad)).empty());
    // ED A0 80 has the shape of a three-byte sequence but encodes the surrogate U+D800, which
    // UTF-8 forbids. A check of lead and continuation bytes alone would let it through.
    std::vector<std::uint8_t> surrogate(1026, 0);
    surrogate[0] = 3;
    surrogate[2] = 0xed;
    surrogate[3] = 0xa0;
    surrogate[4] = 0x80;
    EXPECT_TRUE(open_text(Shielded::seal(surrogate)).empty());
}

TEST(CacheKey, IsHkdfOfTheIdentityKeyAndVaultIdAndIndependentOfTheProcess) {
    auto identity = test::counting(0x05, 32);
    Shielded shielded = Shielded::from_key_bytes(identity);
    auto one = derive_cache_key(shielded, "vault-one");
    auto two = derive_cache_key(shielded, "vault-two");
    ASSERT_TRUE(one);
    ASSERT_TRUE(two);
    EXPECT_EQ(one->vault_id, "vault-one");
    EXPECT_EQ(one->key.size(), 32u);
    EXPECT_NE(one->key.view(), two->key.view());

    EXPECT_EQ(kCacheKeyLabel.size(), 21u);
    // The context is the label directly followed by the vault id, with no separator. Changing
    // either the label or this layout changes the derived keys.
    auto expected = hkdf_sha256(identity, {}, fmt::format("{}vault-one", kCacheKeyLabel), 32);
    ASSERT_TRUE(expected);
    EXPECT_EQ(one->key.view(), expected->view());
    // The overload that takes raw key bytes must derive the same key as the one that opens a
    // Shielded.
    auto raw = derive_cache_key(fixed<32>(identity), "vault-one");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->key.view(), one->key.view());
}

TEST(ShieldedDeathTest, KeyFromBytesOfTheWrongLengthIsFatal) {
    // In this style the child process runs the test binary afresh rather than carrying on from a
    // bare fork, which matters once a process has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto short_key = test::counting(0, 31);
    // The pattern is matched against what the dying child writes to stderr, so both the exit and
    // its message are checked.
    EXPECT_DEATH((void)Shielded::from_key_bytes(short_key), "exactly 32 bytes");
}

}  // namespace
}  // namespace quorv::crypto

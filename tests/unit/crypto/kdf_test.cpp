/*
 * Compares the digests, HMAC, HKDF and Argon2id with published answers, and checks which
 * parameters they refuse. HKDF is run both in one call and as extract followed by expand, and the
 * two ways must meet in the same output. The Argon2id tests also fix the default parameters and
 * the error texts.
 */
#include <gtest/gtest.h>

#include "crypto/argon2.hpp"
#include "crypto/digest.hpp"
#include "crypto/hkdf.hpp"
#include "test_bytes.hpp"

namespace quorv::crypto {
namespace {

using test::hex;
using test::hex_of;

TEST(Digest, KnownAnswers) {
    auto abc = test::bytes("abc");
    EXPECT_EQ(hex_of(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_of(sha512(abc)),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // The multi-part form hashes the concatenation.
    auto a = test::bytes("a");
    auto bc = test::bytes("bc");
    EXPECT_EQ(sha512({a, bc}), sha512(abc));
    // HMAC-SHA256, RFC 4231 test case 2.
    EXPECT_EQ(hex_of(hmac_sha256(test::bytes("Jefe"), test::bytes("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// RFC 5869, test cases 1 to 3 (SHA-256).
struct HkdfCase {
    const char* name;
    std::vector<std::uint8_t> ikm, salt, info;
    std::size_t length;
    // The key that extract makes from ikm and salt; expand turns it into okm with info and the
    // length.
    const char* prk;
    const char* okm;
};

TEST(Hkdf, Rfc5869Vectors) {
    // SHA-256 gives 32 bytes a block, so 42 bytes take one full block and 10 bytes of a second,
    // and 82 take two full blocks and 18 bytes of a third. Both show that the last block is cut
    // and not rounded up.
    const HkdfCase cases[] = {
        {"basic", std::vector<std::uint8_t>(22, 0x0b), test::counting(0x00, 13), test::counting(0xf0, 10), 42,
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"longer inputs", test::counting(0x00, 80), test::counting(0x60, 80), test::counting(0xb0, 80), 82,
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
         "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
         "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"empty salt and info",
         std::vector<std::uint8_t>(22, 0x0b),
         {},
         {},
         42,
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        auto okm = hkdf_sha256(c.ikm, c.salt, c.info, c.length);
        ASSERT_TRUE(okm) << c.name << ": " << okm.message();
        EXPECT_EQ(hex_of(okm->span()), c.okm) << c.name;

        // Checking the intermediate key separately shows which half is wrong when the output
        // differs.
        auto prk = hkdf_sha256_extract(c.ikm, c.salt);
        ASSERT_TRUE(prk) << c.name;
        EXPECT_EQ(hex_of(prk->span()), c.prk) << c.name;
        auto expanded = hkdf_sha256_expand(prk->span(), c.info, c.length);
        ASSERT_TRUE(expanded) << c.name;
        EXPECT_EQ(hex_of(expanded->span()), c.okm) << c.name;
    }
}

TEST(Hkdf, RefusesLengthsOutsideTheRange) {
    auto ikm = test::counting(1, 32);
    EXPECT_FALSE(hkdf_sha256(ikm, {}, "label", 0));
    // HKDF numbers its blocks with one byte starting at 1, so 255 blocks of 32 bytes, 8160 in all,
    // are the most it can give. One byte more has to fail instead of returning a shorter key, and
    // a length of zero is refused as well.
    EXPECT_TRUE(hkdf_sha256(ikm, {}, "label", 255 * 32));
    auto too_long = hkdf_sha256(ikm, {}, "label", 255 * 32 + 1);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.message(), "HKDF-SHA256 failed");
}

TEST(Argon2id, Rfc9106Vector) {
    // Section 5.3: 32 KiB, 3 passes, 4 lanes, with secret and associated data.
    Argon2idParams params{.memory_cost_kib = 32, .time_cost = 3, .parallelism = 4, .output_length = 32};
    // The arguments are the password, the salt, the parameters, the secret and the associated
    // data, each filled with its own byte value so that two swapped inputs would change the tag.
    // The 32 KiB are the least Argon2 allows for 4 lanes, 8 KiB for each.
    auto tag = argon2id(std::vector<std::uint8_t>(32, 0x01), std::vector<std::uint8_t>(16, 0x02), params,
                        std::vector<std::uint8_t>(8, 0x03), std::vector<std::uint8_t>(12, 0x04));
    ASSERT_TRUE(tag) << tag.message();
    EXPECT_EQ(hex_of(tag->span()), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
    EXPECT_TRUE(tag->locked());
}

TEST(Argon2id, DefaultsAreTheMasterPasswordParameters) {
    // Argon2 mixes its costs, lanes and output length into the result, so a changed default would
    // derive another key from the same password and salt. 65536 KiB are 64 MiB.
    Argon2idParams d;
    EXPECT_EQ(d.memory_cost_kib, 65536u);
    EXPECT_EQ(d.time_cost, 3u);
    EXPECT_EQ(d.parallelism, 4u);
    EXPECT_EQ(d.output_length, 32u);

    // The empty password is a valid input; the same inputs give the same key.
    auto salt = test::counting(7, 32);
    auto a = argon2id({}, salt);
    auto b = argon2id({}, salt);
    ASSERT_TRUE(a) << a.message();
    ASSERT_TRUE(b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_EQ(a->view(), b->view());
    // A single space must not be trimmed away, or it would give the key of the empty password.
    auto spaced = argon2id(test::bytes(" "), salt);
    ASSERT_TRUE(spaced);
    EXPECT_NE(spaced->view(), a->view());
}

TEST(Argon2id, ReportsTheLibrarysText) {
    // Argon2 wants at least 8 bytes of salt and gets 4. The next call has a valid salt, so the
    // zero lanes are what it is refused for.
    auto short_salt =
        argon2id(test::bytes("pw"), test::counting(0, 4), Argon2idParams{.memory_cost_kib = 32});
    ASSERT_FALSE(short_salt);
    EXPECT_EQ(short_salt.message(), "Salt is too short");
    auto no_lanes = argon2id(test::bytes("pw"), test::counting(0, 16),
                             Argon2idParams{.memory_cost_kib = 32, .parallelism = 0});
    ASSERT_FALSE(no_lanes);
    EXPECT_EQ(no_lanes.message(), "Too few lanes");
}

}  // namespace
}  // namespace quorv::crypto

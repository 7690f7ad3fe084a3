#include <gtest/gtest.h>

#include "crypto/encoding.hpp"
#include "test_bytes.hpp"

namespace quorv::crypto {
namespace {

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : cases) {
        auto raw = test::bytes(plain);
        EXPECT_EQ(base64_encode(raw), text);
        EXPECT_EQ(base64_encode_secret(raw).view(), text);
        auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.message();
        EXPECT_EQ(*decoded, raw) << text;
        auto secret = base64_decode_secret(text);
        ASSERT_TRUE(secret) << text;
        EXPECT_EQ(secret->view(), plain);
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    for (std::size_t n : {31u, 32u, 33u, 256u}) {
        std::span<const std::uint8_t> part(all.data(), n);
        auto back = base64_decode(base64_encode(part));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end()));
    }
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
}

TEST(Base64, StrictDecodingRefusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"Zg", "The base64 text has 2 characters, which is not a multiple of 4."},
        {"Zg=", "The base64 text has 3 characters, which is not a multiple of 4."},
        {"Zm9vY", "The base64 text has 5 characters, which is not a multiple of 4."},
        {"Zm9 ", "The base64 text has an invalid character byte 0x20 at offset 3."},
        {"Zm9v\nYg==", "The base64 text has 9 characters, which is not a multiple of 4."},
        {"Zm\n9", "The base64 text has an invalid character byte 0x0a at offset 2."},
        {"Zm-v", "The base64 text has an invalid character '-' at offset 2."},
        {"Zm_v", "The base64 text has an invalid character '_' at offset 2."},
        {"Zm9v\xc3\xa9==", "The base64 text has an invalid character byte 0xc3 at offset 4."},
        {"Z=9v", "The base64 text has padding \"=\" at offset 1 before its end."},
        {"Zg==Zg==", "The base64 text has padding \"=\" at offset 2 before its end."},
        {"Z===", "The base64 text has padding \"=\" at offset 1 before its end."},
        {"====", "The base64 text has padding \"=\" at offset 0 before its end."},
        {"Zh==", "The base64 text is not canonical: the character at offset 1 has non-zero trailing bits."},
        {"Zm9=", "The base64 text is not canonical: the character at offset 2 has non-zero trailing bits."},
    };
    for (const auto& [text, message] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.message(), message) << text;
        EXPECT_FALSE(base64_decode_secret(text)) << text;
    }
}

TEST(Hex, EncodesLowerCaseAndDecodesStrictly) {
    std::vector<std::uint8_t> b{0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(hex_encode(b), "000fabff");
    EXPECT_EQ(*hex_decode("000FABff"), b);
    EXPECT_EQ(hex_decode("abc").message(), "The hexadecimal text has an odd number of digits (3).");
    EXPECT_EQ(hex_decode("0g").message(), "The hexadecimal text has an invalid character 'g' at offset 1.");
}

TEST(ConstantTimeEqual, ComparesLengthAndContent) {
    auto a = test::bytes("same bytes");
    EXPECT_TRUE(constant_time_equal(a, test::bytes("same bytes")));
    EXPECT_FALSE(constant_time_equal(a, test::bytes("same bytez")));
    EXPECT_FALSE(constant_time_equal(a, test::bytes("same byte")));
    EXPECT_TRUE(constant_time_equal({}, {}));
}

}  // namespace
}  // namespace quorv::crypto

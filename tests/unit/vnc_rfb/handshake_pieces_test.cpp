// The pure parts of the handshake and the clipboard texts: version banners, the choice of a security
// type and its sentences, the VNC password response, and the clipboard conversions.
#include "vnc/rfb/cut_text.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/security.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorv::vnc::rfb {
namespace {

// Reads two hex digits per byte, so "0a0b" gives {10, 11}. The loop stops when no full pair is
// left, which drops an odd digit at the end.
Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(RfbVersion, BannersMapToTheVersionSpoken) {
    const struct {
        const char* banner;
        std::optional<ProtocolVersion> want;
    } cases[] = {
        {"RFB 003.003\n", ProtocolVersion::v3_3}, {"RFB 003.005\n", ProtocolVersion::v3_3},
        {"RFB 003.007\n", ProtocolVersion::v3_7}, {"RFB 003.008\n", ProtocolVersion::v3_8},
        {"RFB 003.889\n", ProtocolVersion::v3_8}, {"RFB 004.001\n", ProtocolVersion::v3_8},
        {"RFB 002.000\n", std::nullopt},          {"SSH-2.0-x\r\n\n", std::nullopt},
        {"RFB 003.00x\n", std::nullopt},          {"RFB 003.008", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string_view b(c.banner);
        EXPECT_EQ(parse_version_banner(ByteView(reinterpret_cast<const std::uint8_t*>(b.data()), b.size())),
                  c.want)
            << c.banner;
    }
}

// A usable type is found behind unusable ones: {16, 1, 2} gives 1. When nothing is usable, a type
// unknown to the client decides the sentence, so {19, 77} names 77 although 19 is a known type.
// The sentences are compared character for character.
TEST(RfbSecurity, ChoiceAndSentences) {
    const struct {
        Bytes offered;
        int chosen;  // -1: refused
        const char* sentence;
    } cases[] = {
        {{1}, 1, ""},
        {{2}, 2, ""},
        {{19, 2}, 2, ""},  // TLS offered beside the VNC password: the password is used
        {{16, 1, 2}, 1, ""},
        {{19},
         -1,
         "This server only offers a login Quorv does not support yet (only the VNC password is supported)"},
        {{18, 30},
         -1,
         "This server only offers a login Quorv does not support yet (only the VNC password is supported)"},
        {{77}, -1, "Unknow VNC security type: 77"},
        {{19, 77}, -1, "Unknow VNC security type: 77"},
        {{0}, -1, "Unknow VNC security type: 0"},
    };
    for (const auto& c : cases) {
        const auto got = choose_security_type(c.offered);
        if (c.chosen >= 0) {
            ASSERT_TRUE(got.ok()) << got.message();
            EXPECT_EQ(*got, c.chosen);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(auth_error_text(got.error()), c.sentence);
        }
    }
    // The detail "x" is replaced by the fixed sentence for a wrong password, while the text of an
    // I/O error passes through unchanged.
    EXPECT_EQ(auth_error_text(rfb_error(RfbErrc::wrong_password, "x")), "Wrong VNC password");
    EXPECT_EQ(auth_error_text(rfb_io_error("Connection reset by peer")), "Connection reset by peer");
}

// VNC takes each password byte as a DES key byte with its bits in reverse order, so 'p' (0x70)
// becomes 0x0e. The 16-byte challenge is encrypted as two separate 8-byte blocks.
TEST(RfbSecurity, VncPasswordResponseMatchesDesWithReversedKeyBits) {
    // Reference values: OpenSSL's DES-ECB over the challenge 00..0f with the bit-reversed keys.
    const Bytes challenge = hex("000102030405060708090a0b0c0d0e0f");
    const struct {
        const char* password;
        const char* response;
    } cases[] = {
        {"password", "b8fd0e4f3ef7d9a47130bc2e197f04e2"},
        {"secret12345", "adcfb66eea4b1c60bd19e881dfc0b94e"},  // only the first 8 bytes count
        {"", "491e890de9ace932838a49792f2213f3"},
    };
    for (const auto& c : cases) {
        const auto got = vnc_auth_response(c.password, challenge);
        ASSERT_TRUE(got.ok()) << got.message();
        EXPECT_EQ(Bytes(got->begin(), got->end()), hex(c.response)) << c.password;
    }
    // A challenge one byte short must give an error, not a response.
    EXPECT_FALSE(vnc_auth_response("x", Bytes(15, 0)).ok());
}

// One '?' replaces a whole code point, not each of its bytes: the three bytes of the euro sign
// give a single one. The literal with \x9f is split because the 'e' after it would otherwise be
// read as a further hex digit.
TEST(RfbClipboard, TextForTheServerAndFromIt) {
    const struct {
        const char* in;
        const char* out;
    } to_server[] = {
        {"a\r\nb", "a\nb"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e\r\n",
         "Gr??e\n"},
        {"\xe2\x82\xac!", "?!"},
        {"\xf0\x9f\x98\x80", "?"},
        {"\x7f\t", "\x7f\t"},
        {"\xff", "?"},
        {"", ""},
    };
    for (const auto& c : to_server) EXPECT_EQ(clipboard_text_to_ascii(c.in), c.out) << c.in;
    EXPECT_EQ(latin1_to_utf8("caf\xe9 \xff"), "caf\xc3\xa9 \xc3\xbf");
    EXPECT_EQ(latin1_to_utf8("plain"), "plain");
}

}  // namespace
}  // namespace quorv::vnc::rfb

#include <gtest/gtest.h>

#include "rdp/gateway/der.hpp"
#include "rdp/gateway/kdc_client.hpp"
#include "unit/rdp_gateway/hex.hpp"

namespace quorv::rdp::gateway {
namespace {

using testing::hex;
using testing::unhex;

TEST(Der, HeaderRules) {
    const struct {
        std::string_view bytes;
        int kind;  // 0 header, 1 need more, 2 refused
        std::size_t header, content;
    } cases[] = {
        {"", 1, 0, 0},
        {"30", 1, 0, 0},
        {"3000", 0, 2, 0},
        {"307f", 0, 2, 127},
        {"308180", 0, 3, 128},
        {"3082", 1, 0, 0},
        {"30820100", 0, 4, 256},
        {"3080", 2, 0, 0},      // indefinite
        {"30817f", 2, 0, 0},    // long form for a short length
        {"3082007f", 2, 0, 0},  // leading zero
        {"30850100000000", 2, 0, 0},
        {"1f01", 2, 0, 0},  // multi-byte tag
    };
    for (const auto& c : cases) {
        auto header = der::read_header(unhex(c.bytes));
        if (c.kind == 2) {
            EXPECT_FALSE(header.ok()) << c.bytes;
            continue;
        }
        ASSERT_TRUE(header.ok()) << c.bytes;
        ASSERT_EQ(header->has_value(), c.kind == 0) << c.bytes;
        if (c.kind == 0) {
            EXPECT_EQ((*header)->header_size, c.header) << c.bytes;
            EXPECT_EQ((*header)->content_size, c.content) << c.bytes;
        }
    }
}

TEST(Der, IntegersAndStrings) {
    const struct {
        std::uint64_t value;
        std::string_view der;
    } integers[] = {{0, "020100"},
                    {127, "02017f"},
                    {128, "02020080"},
                    {3390, "02020d3e"},
                    {0xFFFFFFFFFFFFFFFFULL, "020900ffffffffffffffff"}};
    for (const auto& c : integers) {
        der::Writer w;
        w.unsigned_integer(c.value);
        EXPECT_EQ(hex(*w.finish()), c.der);
        auto bytes = unhex(c.der);
        der::Reader r(bytes);
        auto element = r.next();
        ASSERT_TRUE(element.ok());
        EXPECT_EQ(*der::unsigned_integer(*element), c.value);
    }
    for (std::string_view bad : {"0200", "02020001", "0201ff", "020a0100000000000000000000"}) {
        auto bytes = unhex(bad);
        der::Reader r(bytes);
        auto element = r.next();
        ASSERT_TRUE(element.ok()) << bad;
        EXPECT_FALSE(der::unsigned_integer(*element).ok()) << bad;
    }
    for (std::string_view bad : {"0c01ff", "0c02c0af", "0c03eda080", "0c01c3"}) {
        auto bytes = unhex(bad);
        der::Reader r(bytes);
        EXPECT_FALSE(der::utf8_string(*r.next()).ok()) << bad;
    }
}

TEST(Der, OpenValueIsRefused) {
    der::Writer w;
    w.begin(der::kSequence);
    EXPECT_FALSE(w.finish().ok());
}

// MS-KKDCP's message as python3-kdcproxy reads it: [0] the Kerberos message with its length,
// [1] the realm.
TEST(KdcProxyMessage, EncodeAndDecode) {
    const std::vector<std::uint8_t> kerberos{0x00, 0x00, 0x00, 0x02, 0x6a, 0x00};
    auto encoded = encode_kdc_proxy_message(kerberos, std::string("QUORV.TEST"));
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(hex(*encoded), "3018a0080406000000026a00a10c1b0a51554f52562e54455354");
    auto decoded = decode_kdc_proxy_message(*encoded);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, kerberos);
    EXPECT_FALSE(decode_kdc_proxy_message(unhex("3000")).ok());
}

}  // namespace
}  // namespace quorv::rdp::gateway

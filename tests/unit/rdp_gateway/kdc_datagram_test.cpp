/*
 * Checks the two decisions taken on a KDC's UDP answer. kdc_datagram_reply puts a length in front
 * of the datagram, and kdc_asks_for_tcp tells whether the answer is an error asking for a retry
 * over TCP. Both tests build on krb_error, one valid message whose error code can be chosen, and
 * the second test damages copies of it byte by byte.
 */
#include "rdp/gateway/kdc_datagram.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorv::rdp::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;

// KRB-ERROR { pvno 5, msg-type 30, stime, susec, error-code `code`, realm, sname krbtgt/QUORV.TEST }
// as MIT krb5kdc sends it over UDP, the error code's byte replaced.
Bytes krb_error(std::uint8_t code) {
    // The message has 92 bytes: the tag and length take two and 0x5a announces the other 90. The
    // code sits at index 44, which the edits further down rely on. Keep it below 0x80, since a DER
    // integer is signed and a larger single byte would read as negative.
    Bytes out{0x7e, 0x5a, 0x30, 0x58, 0xa0, 0x03, 0x02, 0x01, 0x05, 0xa1, 0x03, 0x02, 0x01, 0x1e, 0xa4, 0x11,
              0x18, 0x0f, '2',  '0',  '2',  '7',  '0',  '1',  '0',  '2',  '2',  '3',  '4',  '7',  '2',  '0',
              'Z',  0xa5, 0x05, 0x02, 0x03, 0x09, 0x38, 0xb6, 0xa6, 0x03, 0x02, 0x01, code, 0xa9, 0x0c, 0x1b,
              0x0a, 'Q',  'U',  'O',  'R',  'V',  '.',  'T',  'E',  'S',  'T',  0xaa, 0x1f, 0x30, 0x1d, 0xa0,
              0x03, 0x02, 0x01, 0x02, 0xa1, 0x16, 0x30, 0x14, 0x1b, 0x06, 'k',  'r',  'b',  't',  'g',  't',
              0x1b, 0x0a, 'Q',  'U',  'O',  'R',  'V',  '.',  'T',  'E',  'S',  'T'};
    return out;
}

TEST(KdcDatagram, TheReplyIsTheDatagramBehindItsLengthAndAnEmptyOrFullOneIsRefused) {
    const struct {
        const char* name;
        Bytes datagram;
        bool ok;
    } cases[] = {
        {"a KRB-ERROR", krb_error(25), true},
        {"one byte", Bytes{0x6b}, true},
        {"one byte short of the buffer", Bytes(kKdcDatagramBuffer - 1, 0x6b), true},
        {"empty", Bytes{}, false},
        {"as long as the buffer, so perhaps cut", Bytes(kKdcDatagramBuffer, 0x6b), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = kdc_datagram_reply(c.datagram);
        ASSERT_EQ(reply.ok(), c.ok);
        // A refused datagram has no reply to dereference, so the loop goes on once the message is
        // checked.
        if (!c.ok) {
            EXPECT_EQ(reply.error().message, "invalid length");
            continue;
        }
        const std::size_t n = c.datagram.size();
        // The length goes in front as four bytes, highest first, and does not count itself: the
        // 92-byte error is preceded by 00 00 00 5c.
        Bytes expected{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                       static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        expected.insert(expected.end(), c.datagram.begin(), c.datagram.end());
        EXPECT_EQ(*reply, expected);
    }
}

TEST(KdcDatagram, OnlyAWholeKrbErrorOfResponseTooBigAsksForTcp) {
    Bytes trailing = krb_error(52);
    trailing.push_back(0x00);
    Bytes cut = krb_error(52);
    // The code at index 44 survives in the 72 bytes that are left, so only the announced length
    // shows that the message is incomplete.
    cut.resize(cut.size() - 20);
    Bytes other_application = krb_error(52);
    other_application[0] = 0x6b;  // an AS-REP's tag around the same fields
    Bytes wide_code = krb_error(52);
    // error-code 0x0134 (308): the same last byte in a two-byte integer.
    wide_code[1] += 1;
    // Each length around the integer grows by one with the added byte: the outer two here, then
    // the field's at 41 and the integer's own at 43. If one were missed, the message would be
    // refused as malformed and the wider code never tested.
    wide_code[3] += 1;
    wide_code[41] = 0x04;
    wide_code[43] = 0x02;
    wide_code.insert(wide_code.begin() + 44, 0x01);
    const struct {
        const char* name;
        Bytes datagram;
        bool asks;
    } cases[] = {
        {"KRB_ERR_RESPONSE_TOO_BIG", krb_error(52), true},
        {"KDC_ERR_PREAUTH_REQUIRED", krb_error(25), false},
        {"KDC_ERR_C_PRINCIPAL_UNKNOWN", krb_error(6), false},
        {"bytes after the message", trailing, false},
        {"a message cut short", cut, false},
        {"another message with the same fields", other_application, false},
        {"a longer error code ending in the same byte", wide_code, false},
        {"empty", Bytes{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kdc_asks_for_tcp(c.datagram), c.asks);
    }
}

}  // namespace
}  // namespace quorv::rdp::gateway

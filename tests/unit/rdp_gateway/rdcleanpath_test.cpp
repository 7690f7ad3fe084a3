/*
 * Tests the RDCleanPath messages at three levels. Fixed DER vectors are decoded and encoded again,
 * so both directions are held to bytes from an independent encoder. rdcleanpath_hint is then tried
 * on partial input, where it must give the message's whole length, ask for more or fail. Last,
 * classify_rdcleanpath sorts decoded PDUs into kinds by the fields they carry, and gateway errors
 * are put into words.
 */
#include <gtest/gtest.h>

#include "rdp/gateway/rdcleanpath.hpp"
#include "unit/rdp_gateway/hex.hpp"

namespace quorv::rdp::gateway {
namespace {

using testing::hex;
using testing::unhex;

// DER made by pyasn1 from the published RDCleanPath module (tests/peers/rdcleanpath_gateway.py).
constexpr std::string_view kRequest =
    "3026a00402020d3ea20c0c0a5b3a3a315d3a33333839a3090c0773336372c3a974a60504030102ff";
// Field [6] holds the X.224 bytes, [7] the certificate chain and [9] the server address. The
// version in [0] is 0x0d3e, which is 3390.
constexpr std::string_view kResponse =
    "3029a00402020d3ea60404020a0ba709300704020102040103a9100c0e3139322e302e322e373a33333839";
// Field [1] wraps the error's own sequence: code 1, HTTP status 0x0193 (403), socket error 0x274d
// (10061) and TLS alert 0x30 (48).
constexpr std::string_view kError = "3020a00402020d3ea1183016a003020101a10402020193a2040202274da303020130";
// Field [7] is there with an empty sequence (a7 02 30 00), which must stay distinct from a chain
// that is absent.
constexpr std::string_view kEmptyChain = "300fa00402020d3ea7023000a9030c0161";

// A code left out stays nullopt, so err(2) carries the error code alone.
RdCleanPathError err(std::uint16_t code, std::optional<std::uint16_t> http = std::nullopt,
                     std::optional<std::uint16_t> wsa = std::nullopt,
                     std::optional<std::uint8_t> tls = std::nullopt) {
    RdCleanPathError e;
    e.error_code = code;
    e.http_status_code = http;
    e.wsa_last_error = wsa;
    e.tls_alert_code = tls;
    return e;
}

TEST(RdCleanPathCodec, RequestMatchesIndependentEncoding) {
    // The accented letter takes two bytes in UTF-8, so the token's encoded length is 7 and not 6.
    auto request = make_rdcleanpath_request({0x01, 0x02, 0xFF}, "[::1]:3389", "s3cr\xC3\xA9t");
    ASSERT_TRUE(request.ok());
    EXPECT_FALSE(request->preconnection_blob.has_value());
    auto encoded = encode_rdcleanpath(*request);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(hex(*encoded), kRequest);
    auto decoded = decode_rdcleanpath(unhex(kRequest));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, *request);
}

TEST(RdCleanPathCodec, ResponseErrorAndEmptyChainDecodeAndReencode) {
    // No PDU built here sets a version, yet the vectors carry 3390, so the default of
    // RdCleanPathPdu has to match them.
    RdCleanPathPdu response;
    response.server_addr = "192.0.2.7:3389";
    response.server_cert_chain = std::vector<std::vector<std::uint8_t>>{{0x01, 0x02}, {0x03}};
    response.x224_connection_pdu = std::vector<std::uint8_t>{0x0a, 0x0b};
    RdCleanPathPdu error;
    error.error = err(1, 403, 10061, 48);
    RdCleanPathPdu empty;
    empty.server_addr = "a";
    // An engaged optional around an empty vector; leaving it nullopt would drop field [7] from the
    // encoding.
    empty.server_cert_chain = std::vector<std::vector<std::uint8_t>>{};
    const struct {
        std::string_view der;
        RdCleanPathPdu pdu;
    } cases[] = {{kResponse, response}, {kError, error}, {kEmptyChain, empty}};
    for (const auto& c : cases) {
        auto decoded = decode_rdcleanpath(unhex(c.der));
        ASSERT_TRUE(decoded.ok()) << c.der << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, c.pdu) << c.der;
        auto encoded = encode_rdcleanpath(c.pdu);
        ASSERT_TRUE(encoded.ok());
        EXPECT_EQ(hex(*encoded), c.der);
    }
}

TEST(RdCleanPathCodec, MalformedInputIsRefused) {
    const std::string_view cases[] = {
        "",                                    // nothing
        "3104a00202020d3e",                    // a SET, not a SEQUENCE
        "3006a10402020d3e",                    // no version
        "3026a00402020d3ea20c0c0a5b3a3a315d",  // cut short
        "300ba00402020d3ea9030c01ff",          // server_addr not UTF-8
        "300ba00402020d3eaa030c0161",          // a field the format does not have ([10])
        "3009a00402020d3ea9010c",              // explicit tag around a cut value
        "300ba00402020d3ea9030c016100",        // bytes after the PDU
    };
    // No reason is compared, only that decoding fails, so a new row should hold a single fault to
    // show what it is meant to show.
    for (auto der : cases) EXPECT_FALSE(decode_rdcleanpath(unhex(der)).ok()) << der;
}

TEST(RdCleanPathHint, DetectionByHeaderAndVersion) {
    auto request = unhex(kRequest);
    auto with_more = request;
    // Four bytes of a following packet; the hint must still report the 40 bytes of the request and
    // leave these out of the length.
    with_more.insert(with_more.end(), {0x03, 0x00, 0x00, 0x07});
    // Well formed apart from the version, 0x0d3d (3389) in place of 3390, so the hint must fail
    // and not wait for more.
    auto version_3389 = unhex("300ba00402020d3da9030c0161");
    const struct {
        std::vector<std::uint8_t> bytes;
        // These numbers are the positions of the alternatives in HintAnswer, so reordering that
        // variant changes what the table means. In the long-form row, 30 82 02 17 announces 0x0217
        // = 535 bytes, and with the 4 header bytes the length is 539.
        int kind;  // 0 matched, 1 need more, 2 failed
        std::size_t length;
    } cases[] = {
        {{}, 1, 0},
        {{0x30}, 1, 0},
        {{0x30, 0x26, 0xA0, 0x04, 0x02}, 1, 0},
        {{0x30, 0x26, 0xA0, 0x04, 0x02, 0x02, 0x0D}, 1, 0},
        // The header and the version tell the whole length before the rest has arrived.
        {{0x30, 0x82, 0x02, 0x17, 0xA0, 0x04, 0x02, 0x02, 0x0D, 0x3E}, 0, 539},
        {request, 0, request.size()},
        {with_more, 0, request.size()},
        {version_3389, 2, 0},
        {{0x31, 0x03, 0xA0, 0x01, 0x02}, 2, 0},
        {{0x30, 0x06, 0xA1, 0x04, 0x02, 0x02, 0x0D, 0x3E}, 2, 0},
        {{0x30, 0x80}, 2, 0},
        {{0x03, 0x00, 0x00, 0x13}, 2, 0},
        // A version field that runs past the SEQUENCE it opens, or an integer past its field.
        {{0x30, 0x04, 0xA0, 0x04, 0x02, 0x02, 0x0D, 0x3E}, 2, 0},
        {{0x30, 0x08, 0xA0, 0x03, 0x02, 0x02, 0x0D, 0x3E, 0x00, 0x00}, 2, 0},
    };
    for (const auto& c : cases) {
        const HintAnswer answer = rdcleanpath_hint(c.bytes);
        EXPECT_EQ(static_cast<int>(answer.index()), c.kind) << hex(c.bytes);
        // The second test keeps std::get from throwing when the index check above has already
        // failed without ending the test.
        if (c.kind == 0 && answer.index() == 0) {
            EXPECT_EQ(std::get<HintMatched>(answer).length, c.length) << hex(c.bytes);
        }
    }
}

// Starts from a default PDU for each row, so a row states just the fields it sets and nothing
// leaks between rows.
RdCleanPathPdu with(auto setter) {
    RdCleanPathPdu pdu;
    setter(pdu);
    return pdu;
}

TEST(RdCleanPathKinds, ClassificationTable) {
    const std::vector<std::uint8_t> x224{1, 2};
    const std::vector<std::vector<std::uint8_t>> chain{{1}};
    // The first four stand in the order of the alternatives that classify_rdcleanpath returns and
    // are compared with its index. The last one stands for a failed result and never reaches that
    // comparison.
    enum Expect { request, response, negotiation, general, missing };
    const struct {
        const char* name;
        RdCleanPathPdu pdu;
        Expect kind;
    } cases[] = {
        {"request", with([&](auto& p) {
             p.destination = "d";
             p.proxy_auth = "t";
             p.x224_connection_pdu = x224;
         }),
         request},
        {"request with a blob", with([&](auto& p) {
             p.destination = "d";
             p.proxy_auth = "t";
             // A non-empty blob makes up for the absent X.224 bytes; the row with an empty blob
             // shows that an empty one does not.
             p.preconnection_blob = "b";
         }),
         request},
        {"request without token", with([&](auto& p) {
             p.destination = "d";
             p.x224_connection_pdu = x224;
         }),
         missing},
        {"request with an empty blob only", with([&](auto& p) {
             p.destination = "d";
             p.proxy_auth = "t";
             p.preconnection_blob = "";
         }),
         missing},
        {"response", with([&](auto& p) {
             p.server_addr = "a";
             p.server_cert_chain = chain;
             p.x224_connection_pdu = x224;
         }),
         response},
        {"response without X.224", with([&](auto& p) {
             p.server_addr = "a";
             p.server_cert_chain = chain;
         }),
         response},
        {"response without chain", with([&](auto& p) {
             // The chain is required of a response, while the X.224 bytes may be absent, as the
             // row before shows.
             p.server_addr = "a";
             p.x224_connection_pdu = x224;
         }),
         missing},
        {"negotiation error", with([&](auto& p) {
             // Code 2 counts as a negotiation error only together with X.224 bytes. Without them,
             // or with another code such as 9, the error is a general one.
             p.error = err(2);
             p.x224_connection_pdu = x224;
         }),
         negotiation},
        {"code 2 without X.224", with([&](auto& p) { p.error = err(2); }), general},
        {"general error", with([&](auto& p) { p.error = err(1, 403); }), general},
        {"unknown code", with([&](auto& p) {
             p.error = err(9);
             p.x224_connection_pdu = x224;
         }),
         general},
        {"nothing", RdCleanPathPdu{}, missing},
    };
    for (const auto& c : cases) {
        auto kind = classify_rdcleanpath(c.pdu);
        if (c.kind == missing) {
            EXPECT_FALSE(kind.ok()) << c.name;
            continue;
        }
        ASSERT_TRUE(kind.ok()) << c.name << ": " << kind.error().message;
        EXPECT_EQ(static_cast<int>(kind->index()), static_cast<int>(c.kind)) << c.name;
    }
    // Index 5 is the row "response without X.224", so a row inserted before it shifts this check
    // onto another case.
    auto response_without = classify_rdcleanpath(cases[5].pdu);
    EXPECT_FALSE(std::get<KindResponse>(*response_without).x224_connection_pdu.has_value());
}

// Codes that are absent leave no text, and the rest follow in the order HTTP, socket, TLS. A
// number without a known name stands alone, as 599 does.
TEST(RdCleanPathKinds, GatewayErrorInWords) {
    EXPECT_EQ(describe_rdcleanpath_error(err(1, 403)), "general error (code 1); HTTP status 403 Forbidden");
    EXPECT_EQ(
        describe_rdcleanpath_error(err(1, std::nullopt, 10061, 48)),
        "general error (code 1); Windows socket error 10061 (connection refused); TLS alert 48 (unknown CA)");
    EXPECT_EQ(describe_rdcleanpath_error(err(7, 599)), "unknown error (code 7); HTTP status 599");
}

}  // namespace
}  // namespace quorv::rdp::gateway

/*
 * Covers the X.224 negotiation that opens an RDP connection, from bytes up to states. The encoder
 * and decoder are checked against fixed packets. NegotiationConnector is then driven through
 * sending the request, reading the confirm and marking the security upgrade done, each step being
 * valid in one state only. The remaining tests check how a configuration becomes a
 * ConnectionRequest and how ConnectorError words its faults.
 */
#include <gtest/gtest.h>

#include "rdp/gateway/connect.hpp"
#include "rdp/gateway/connector.hpp"
#include "rdp/gateway/x224.hpp"
#include "unit/rdp_gateway/hex.hpp"

namespace quorv::rdp::gateway {
namespace {

using testing::hex;
using testing::unhex;

TEST(X224, ConnectionRequestAsInTheProtocolsExample) {
    // MS-RDPBCGR 4.1.1: cookie "eltons", standard RDP security requested.
    ConnectionRequest request;
    // The cookie line makes the packet 44 bytes (0x2c) long. The length indicator 0x27 is 39, as
    // it counts neither the four TPKT bytes nor itself.
    request.cookie_user = "eltons";
    request.requested_protocols = kProtocolRdp;
    EXPECT_EQ(hex(encode_connection_request(request)),
              "0300002c27e0000000000043"
              "6f6f6b69653a206d737473686173683d656c746f6e730d0a"
              "0100080000000000");
    ConnectionRequest routed;
    routed.routing_token = "Cookie: msts=1";
    // A routing token takes the place of the cookie, so this name must not show up in the bytes.
    routed.cookie_user = "ignored";
    // The two flags are 1 and 2, and the sum is written lowest byte first as 03 00 00 00.
    routed.requested_protocols = kProtocolSsl | kProtocolHybrid;
    EXPECT_EQ(hex(encode_connection_request(routed)),
              "030000231ee0000000000043"
              "6f6f6b69653a206d7374733d310d0a"
              "0100080003000000");
}

TEST(X224, ConnectionConfirmTable) {
    struct Case {
        std::string_view der;
        // Kinds 0 and 1 are also the variant's index. The 11-byte confirm has no negotiation part
        // at all and counts as a response that selects standard RDP security.
        int kind;  // 0 response, 1 failure, 2 undecodable
        std::uint32_t value;
    };
    const Case cases[] = {
        {"030000130ed00000123400021f080002000000", 0, kProtocolHybrid},
        {"030000130ed000001234000300080005000000", 1, 5},
        {"0300000b06d00000123400", 0, kProtocolRdp},
        {"030000130ed000001234000300080005", 2, 0},        // cut short
        {"030000130ef000001234000300080005000000", 2, 0},  // a data TPDU
        {"030000130ed000001234000400080005000000", 2, 0},  // unknown negotiation type
        {"", 2, 0},
    };
    for (const auto& c : cases) {
        auto confirm = decode_connection_confirm(unhex(c.der));
        if (c.kind == 2) {
            EXPECT_FALSE(confirm.ok()) << c.der;
            continue;
        }
        ASSERT_TRUE(confirm.ok()) << c.der << ": " << confirm.error().message;
        // Has to be an ASSERT: std::get on the wrong alternative would throw instead of reporting
        // the row.
        ASSERT_EQ(static_cast<int>(confirm->index()), c.kind) << c.der;
        if (c.kind == 0) {
            EXPECT_EQ(std::get<NegotiationResponse>(*confirm).selected_protocol, c.value);
        }
        if (c.kind == 1) {
            EXPECT_EQ(std::get<NegotiationFailure>(*confirm).failure_code, c.value);
        }
    }
}

TEST(X224, ConnectorStatesOnTheGatewayPath) {
    NegotiationConnector connector(ConnectionRequest{std::nullopt, "u", kProtocolSsl | kProtocolHybrid});
    std::vector<std::uint8_t> buffer;
    auto request = send_rdcleanpath_request(connector, buffer, "h:3389", "token");
    ASSERT_TRUE(std::holds_alternative<RdCleanPathPdu>(request));
    // The X.224 bytes in the PDU are the ones the connector wrote to buffer, and sending them has
    // moved it on to wait_confirm.
    EXPECT_EQ(std::get<RdCleanPathPdu>(request).x224_connection_pdu, buffer);
    EXPECT_EQ(connector.state(), ConnectorState::wait_confirm);

    // The request can be sent once; a second call finds the wrong state and returns an error.
    auto again = send_rdcleanpath_request(connector, buffer, "h:3389", "token");
    ASSERT_TRUE(std::holds_alternative<ConnectorError>(again));
    EXPECT_EQ(std::get<ConnectorError>(again).text(), "invalid connector state (send request)");

    // A protocol that was not offered is refused; an offered one makes the upgrade due.
    NegotiationConnector other = connector;
    // The confirm selects 0x08, while the request offered 0x03. It runs on a copy, as does the
    // failure below, so connector itself stays in wait_confirm for the successful step.
    auto refused = other.step_confirm(unhex("030000130ed00000123400021f080008000000"), buffer);
    EXPECT_TRUE(std::holds_alternative<ConnectorError>(refused));
    auto failure =
        NegotiationConnector(connector).step_confirm(unhex("030000130ed000001234000300080005000000"), buffer);
    ASSERT_TRUE(std::holds_alternative<ConnectorError>(failure));
    EXPECT_EQ(std::get<ConnectorError>(failure).kind, ConnectorErrorKind::negotiation);
    EXPECT_EQ(std::get<ConnectorError>(failure).failure_code, 5U);

    // The upgrade can be marked done only while it is due: false before the confirm, true once
    // after it, then false again.
    EXPECT_FALSE(connector.mark_security_upgrade_done());
    ASSERT_TRUE(std::holds_alternative<std::size_t>(
        connector.step_confirm(unhex("030000130ed00000123400021f080002000000"), buffer)));
    EXPECT_EQ(connector.state(), ConnectorState::security_upgrade);
    EXPECT_TRUE(connector.mark_security_upgrade_done());
    EXPECT_FALSE(connector.mark_security_upgrade_done());

    // A confirm without a negotiation part selects standard RDP security, so no upgrade falls due
    // and there is nothing to mark done.
    NegotiationConnector standard(ConnectionRequest{std::nullopt, "u", kProtocolSsl});
    ASSERT_TRUE(std::holds_alternative<std::size_t>(standard.step_request(buffer)));
    ASSERT_TRUE(
        std::holds_alternative<std::size_t>(standard.step_confirm(unhex("0300000b06d00000123400"), buffer)));
    EXPECT_FALSE(standard.mark_security_upgrade_done());
}

TEST(X224, RequestFollowsTheConfiguration) {
    // One config serves each row, so the loop has to set all three varying fields every time or a
    // value would carry over.
    ValidatedRdpConfig config;
    config.username = "alice";
    const struct {
        bool tls, credssp;
        std::optional<std::string> routing;
        std::uint32_t protocols;
    } cases[] = {
        {true, true, std::nullopt, kProtocolSsl | kProtocolHybrid | kProtocolHybridEx},
        {true, false, std::nullopt, kProtocolSsl},
        {true, true, "tsv://MS Terminal Services Plugin.1.Sessions",
         kProtocolSsl | kProtocolHybrid | kProtocolHybridEx},
    };
    for (const auto& c : cases) {
        config.enable_tls = c.tls;
        config.enable_credssp = c.credssp;
        config.routing_token = c.routing;
        const ConnectionRequest request = connection_request_for(config);
        EXPECT_EQ(request.requested_protocols, c.protocols);
        EXPECT_EQ(request.routing_token, c.routing);
        // The user name goes into the cookie only when no routing token is configured, since a
        // request carries one or the other.
        EXPECT_EQ(request.cookie_user, c.routing ? std::nullopt : std::optional<std::string>("alice"));
    }
}

// A custom error joins its context and detail with a colon, a general one is its bare message, and
// a negotiation error spells out the failure code.
TEST(ConnectorErrors, Texts) {
    EXPECT_EQ(ConnectorError::general("host missing from the URL").text(), "host missing from the URL");
    EXPECT_EQ(ConnectorError::custom("read RDCleanPath response", "not enough bytes").text(),
              "read RDCleanPath response: not enough bytes");
    EXPECT_EQ(ConnectorError::negotiation(5).text(), "RDP negotiation failed (failure code 5)");
}

}  // namespace
}  // namespace quorv::rdp::gateway

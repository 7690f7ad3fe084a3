/*
 * Runs the client's RDCleanPath exchange against a scripted gateway and checks both ends: what the
 * client returns, and what the gateway logged. The URL path picks how the gateway behaves, and a
 * "t=" query marks the log events of one connection. GatewayTest starts a peer for each test and
 * makes its CA the trusted root; exchange() then runs one exchange to its end. The last tests go
 * further out, raising a stop during the exchange and running a whole session over the gateway.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <thread>

#include "integration/rdp/session_fixture.hpp"
#include "integration/rdp_gateway/gateway_peer.hpp"
#include "rdp/gateway/attempt.hpp"
#include "rdp/gateway/connect.hpp"
#include "rdp/gateway/x224.hpp"
#include "rdp/stop_signal.hpp"
#include "support/log_capture.hpp"

namespace quorv::rdp::gateway {
namespace {

using testing::GatewayPeer;

// Distinctive enough to be searched for: it must reach the gateway unchanged and must not occur in
// the captured log.
constexpr const char* kToken = "tok-7f3a-do-not-log";

// Fills in the validated configuration directly, without the validation step. The destination has
// no port, so the default 3389 is expected in the request. No certificate verifier is set, so a
// chain that fails the strict checks is refused unless a test changes the configuration.
ValidatedRdpConfig gateway_config(const std::string& url) {
    ValidatedRdpConfig config;
    config.destination = RdpDestination{"127.0.0.1", std::nullopt};
    config.username = "alice";
    config.password = "pw";
    config.transport = RdpTransportGateway{url};
    config.rdcleanpath_token = kToken;
    return config;
}

// Trust roots for the strict checks and for "wss": only the given PEM file.
class TrustOnly {
  public:
    // OpenSSL takes its default roots from these two variables. Pointing the directory at a path
    // that doesn't exist keeps the system's certificates out, so only the given file counts.
    explicit TrustOnly(const std::filesystem::path& pem) {
        if (const char* old = std::getenv("SSL_CERT_FILE")) old_ = old;
        ::setenv("SSL_CERT_FILE", pem.c_str(), 1);
        ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
    }
    ~TrustOnly() {
        // Puts the earlier file back, which matters when two of these are nested:
        // ConnectionFailures sets another root inside the fixture's own.
        if (old_)
            ::setenv("SSL_CERT_FILE", old_->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
    }

  private:
    std::optional<std::string> old_;
};

// Blocks until the exchange has ended. The stop signal is local and never raised here, so the
// "stopped" error isn't an expected outcome of a test that uses this function.
ConnectorResult<GatewayExchange> exchange(boost::asio::io_context& io, const ValidatedRdpConfig& config) {
    StopSignal stop;
    auto result = run_until_stopped(io, rdcleanpath_exchange(config, stop), stop);
    if (!result) return ConnectorError::general("stopped");
    return std::move(*result);
}

// Meant for failure messages, so it also has a text for the case where a connection succeeded
// although an error was expected.
std::string failure_text(const ConnectorResult<GatewayExchange>& result) {
    if (const auto* error = std::get_if<ConnectorError>(&result)) return error->text();
    return "(connected)";
}

class GatewayTest : public ::testing::Test {
  protected:
    // GoogleTest creates a new fixture object for each test, so each one has its own gateway,
    // ports and event log. The peer must start first, because it provides ca.pem.
    void SetUp() override {
        peer_ = GatewayPeer::start();
        ASSERT_TRUE(peer_) << "the scripted gateway did not start";
        trust_ = std::make_unique<TrustOnly>(peer_->file("ca.pem"));
    }
    std::unique_ptr<GatewayPeer> peer_;
    // Declared after the peer and so destroyed before it: the environment is put back while the
    // peer's folder still exists.
    std::unique_ptr<TrustOnly> trust_;
    boost::asio::io_context io_;
};

TEST_F(GatewayTest, ExchangeOverWsAndWss) {
    auto& log = test::LogCapture::get("debug");
    // The file holds the key as hexadecimal text, so these bytes are characters. The received key
    // is therefore turned into lowercase hex before the two are compared.
    const auto expected_key = testing::read_file_bytes(peer_->file("server_spki_key.hex"));
    // Both runs write to the same event log. The part after "?" tells them apart: "/ok?t=ws" is
    // looked up as "t=ws" and "/ok?t=wss" as "t=wss".
    for (const std::string& url : {peer_->ws_url("/ok?t=ws"), peer_->wss_url("/ok?t=wss")}) {
        const auto config = gateway_config(url);
        auto result = exchange(io_, config);
        ASSERT_TRUE(std::holds_alternative<GatewayExchange>(result)) << url << ": " << failure_text(result);
        auto& done = std::get<GatewayExchange>(result);
        // After the exchange the connector must already be past the security upgrade, with the
        // server's choice recorded, since the gateway has dealt with the server up to that point.
        EXPECT_EQ(done.connector.state(), ConnectorState::upgraded);
        EXPECT_EQ(done.connector.selected_protocol(), kProtocolHybrid);
        EXPECT_EQ(done.local_address.address().to_string(), "127.0.0.1");
        // This gateway sends nothing after its answer, so nothing may be left over.
        // BytesAfterTheAnswerStayBuffered covers the other case.
        EXPECT_TRUE(done.transport->buffered().empty());
        std::string key_hex(expected_key.begin(), expected_key.end());
        std::string got;
        for (auto b : done.server_public_key) got += fmt::format("{:02x}", b);
        EXPECT_EQ(got, key_hex) << url;

        // What the gateway received: one binary message, our fields only, the token unchanged.
        auto request = peer_->wait_event("request", url.substr(url.find('?') + 1));
        ASSERT_TRUE(request);
        // In WebSocket, opcode 2 is a binary message; a text message would be 1.
        EXPECT_EQ(request->at("opcode").as_int64(), 2);
        EXPECT_EQ(request->at("version").as_int64(), 3390);
        EXPECT_EQ(request->at("destination").as_string(), "127.0.0.1:3389");
        EXPECT_EQ(request->at("proxy_auth").as_string(), kToken);
        // Comparing the whole list, and not just looking for three names, also catches a field
        // that was added.
        EXPECT_EQ(boost::json::serialize(request->at("fields")),
                  R"(["destination","proxy_auth","x224_connection_pdu"])");
        std::string x224;
        // The expected bytes come from the client's own encoder. This checks that the request is
        // carried unchanged, not that the encoding itself is right.
        for (auto b : encode_connection_request(connection_request_for(config)))
            x224 += fmt::format("{:02x}", b);
        EXPECT_EQ(request->at("x224").as_string(), x224);
        // The handshake carries no subprotocol and nothing of the token.
        auto handshake = peer_->wait_event("handshake", url.substr(url.find('?') + 1));
        ASSERT_TRUE(handshake);
        // The headers are searched as one text, so the word is found in a name as well as in a
        // value.
        EXPECT_EQ(boost::json::serialize(handshake->at("headers")).find("protocol"), std::string::npos);
    }
    // Two URLs were used, so each step must have been logged at least twice. The log is captured
    // at debug level, so the token check below covers the detailed lines too.
    EXPECT_GE(log.count({"Begin RDCleanPath connection procedure"}), 2U);
    EXPECT_GE(log.count({"Send RDCleanPath request", "127.0.0.1:3389", "has_x224_connection_pdu"}), 2U);
    EXPECT_GE(log.count({"Received RDCleanPath PDU", "192.0.2.7:3389"}), 2U);
    EXPECT_EQ(log.count(kToken), 0U);
}

TEST_F(GatewayTest, TheSessionEntryEndsAfterTheExchange) {
    const auto config = gateway_config(peer_->ws_url("/ok?t=entry"));
    StopSignal stop;
    auto error = run_gateway_connection(config, stop);
    ASSERT_TRUE(error);
    // A completed exchange still ends in an error here, with the text kGatewayNotAvailable.
    // SessionTakesTheGatewayPath expects the same text for its "/ok" case, so the two tests change
    // together.
    EXPECT_EQ(error->message, kGatewayNotAvailable);
    // The closed event shows that the connection wasn't left open after the return.
    EXPECT_TRUE(peer_->wait_event("closed", "t=entry"));
}

TEST_F(GatewayTest, BytesAfterTheAnswerStayBuffered) {
    auto result = exchange(io_, gateway_config(peer_->ws_url("/ok-extra?t=x")));
    ASSERT_TRUE(std::holds_alternative<GatewayExchange>(result)) << failure_text(result);
    auto& done = std::get<GatewayExchange>(result);
    // These bytes came in behind the answer. They belong to whatever reads the connection next, so
    // they must be neither dropped nor taken as part of the answer.
    EXPECT_EQ(done.transport->buffered(),
              (std::vector<std::uint8_t>{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80}));
    StopSignal stop;
    std::array<std::uint8_t, 64> buffer{};
    auto next = run_until_stopped(io_, done.transport->stream().read_some(buffer), stop);
    // Reading from the stream gives the next message, not the buffered bytes. A later reader must
    // therefore take buffered() first and then read the stream, or it loses the order.
    ASSERT_TRUE(next && next->ok());
    // The first dereference opens the optional, the second the read result, which is the number of
    // bytes. Only that many are compared, as the rest of the 64-byte buffer is still zero.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(**next)),
              "next message");
}

TEST_F(GatewayTest, AnswerSpreadOverManyMessages) {
    // The end of a WebSocket message isn't the end of the answer, so the client has to keep
    // reading and join the pieces until the answer is complete.
    auto result = exchange(io_, gateway_config(peer_->ws_url("/split?t=s")));
    EXPECT_TRUE(std::holds_alternative<GatewayExchange>(result)) << failure_text(result);
}

// Each path makes the gateway answer in another way. The kind and the complete text are both
// compared, so rewording an error message means changing this table.
TEST_F(GatewayTest, RefusedAnswers) {
    struct Case {
        const char* path;
        ConnectorErrorKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"/error403", ConnectorErrorKind::custom,
         "received RDCleanPath error: general error (code 1); HTTP status 403 Forbidden"},
        {"/errorwsa", ConnectorErrorKind::custom,
         "received RDCleanPath error: general error (code 1); Windows socket error 10061 (connection "
         "refused); TLS "
         "alert 48 (unknown CA)"},
        {"/negfail5", ConnectorErrorKind::negotiation, "RDP negotiation failed (failure code 5)"},
        {"/negother", ConnectorErrorKind::general, "received RDCleanPath negotiation error"},
        {"/request", ConnectorErrorKind::general, "received unexpected RDCleanPath type (request)"},
        {"/nokind", ConnectorErrorKind::custom,
         "invalid RDCleanPath PDU: RDCleanPath PDU is missing its error field"},
        {"/nochain", ConnectorErrorKind::custom,
         "invalid RDCleanPath PDU: RDCleanPath response is missing its server_cert_chain field"},
        {"/nox224", ConnectorErrorKind::general,
         "response from RDCleanPath is missing X.224 for an ordinary request"},
        {"/emptychain", ConnectorErrorKind::general, "server cert chain missing from rdcleanpath response"},
        {"/unaligned", ConnectorErrorKind::general, "subject public key BIT STRING is not aligned"},
        {"/close", ConnectorErrorKind::custom, "read RDCleanPath response: not enough bytes"},
        {"/badversion", ConnectorErrorKind::custom, "read RDCleanPath response: detection failed"},
        {"/rdpsecurity", ConnectorErrorKind::general,
         "the server chose standard RDP security, which a connection through an RDP gateway cannot use"},
    };
    for (const auto& c : cases) {
        auto result = exchange(io_, gateway_config(peer_->ws_url(c.path)));
        ASSERT_TRUE(std::holds_alternative<ConnectorError>(result)) << c.path;
        const auto& error = std::get<ConnectorError>(result);
        EXPECT_EQ(error.kind, c.kind) << c.path;
        EXPECT_EQ(error.text(), c.text) << c.path;
        // A refusal by the gateway must stay distinct from an exchange that was stopped, also for
        // "/close", where the connection simply ends.
        EXPECT_FALSE(error.cancelled) << c.path;
        // The failure code is checked only for this kind. The "/negfail5" case must deliver it as
        // the number 5, not only inside the text.
        if (c.kind == ConnectorErrorKind::negotiation) {
            EXPECT_EQ(error.failure_code, 5U);
        }
    }
}

// A missing port becomes 3389, and an IPv6 address is put in brackets so that its colons can't be
// mistaken for the one before the port: "::1" without a port becomes "[::1]:3389".
TEST_F(GatewayTest, DestinationTextInTheRequest) {
    const struct {
        RdpDestination destination;
        const char* text;
    } cases[] = {{{"::1", std::nullopt}, "[::1]:3389"},
                 {{"rdp.example.test", 3390}, "rdp.example.test:3390"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string query = "t=d" + std::to_string(n++);
        // The gateway answers with an error, which is enough here because only the request
        // matters. The queries "t=d0" and "t=d1" keep the two requests apart in the log.
        auto config = gateway_config(peer_->ws_url("/error403?" + query));
        config.destination = c.destination;
        auto result = exchange(io_, config);
        EXPECT_TRUE(std::holds_alternative<ConnectorError>(result));
        auto request = peer_->wait_event("request", query);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->at("destination").as_string(), c.text);
    }
}

TEST_F(GatewayTest, CertificatePolicy) {
    const auto self_der = testing::pem_certificate_der(peer_->file("self.pem"));
    {
        // With neither a policy nor a verifier there is nobody to ask, so a self-signed
        // certificate ends the exchange.
        auto result = exchange(io_, gateway_config(peer_->ws_url("/selfsigned")));
        ASSERT_TRUE(std::holds_alternative<ConnectorError>(result));
        EXPECT_EQ(std::get<ConnectorError>(result).context, "server certificate refused");
    }
    {
        auto config = gateway_config(peer_->ws_url("/selfsigned"));
        // The policy alone lets the same certificate through, without a verifier.
        config.dangerous_certificate_policy = true;
        auto result = exchange(io_, config);
        EXPECT_TRUE(std::holds_alternative<GatewayExchange>(result)) << failure_text(result);
    }
    // With a verifier its answer decides: true connects and false refuses. In both cases it must
    // be asked exactly once, with the server's certificate in DER form and a reason that isn't
    // empty.
    for (bool answer : {true, false}) {
        auto config = gateway_config(peer_->ws_url("/selfsigned"));
        int asked = 0;
        std::vector<std::uint8_t> shown;
        std::string reason;
        config.certificate_verifier = std::make_shared<CertificateVerifier>(
            [&](const std::vector<std::uint8_t>& der, const std::string& why, StopSignal&) {
                ++asked;
                shown = der;
                reason = why;
                return answer;
            });
        auto result = exchange(io_, config);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(shown, self_der);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(std::holds_alternative<GatewayExchange>(result), answer) << failure_text(result);
    }
    {
        // A chain that passes the strict checks never reaches the callback.
        auto config = gateway_config(peer_->ws_url("/ok"));
        int asked = 0;
        // The callback counts and then refuses, since the comma expression yields false. Asking it
        // by mistake would show both in the count and as a failed exchange.
        config.certificate_verifier =
            std::make_shared<CertificateVerifier>([&](const std::vector<std::uint8_t>&, const std::string&,
                                                      StopSignal&) { return ++asked, false; });
        auto result = exchange(io_, config);
        EXPECT_TRUE(std::holds_alternative<GatewayExchange>(result)) << failure_text(result);
        EXPECT_EQ(asked, 0);
    }
}

TEST_F(GatewayTest, ConnectionFailures) {
    // The port is expected to have no listener, so the connection fails at the TCP step, before
    // any WebSocket handshake.
    const std::string free = std::to_string(testpeers::free_port());
    const struct {
        std::string url;
        ConnectorErrorKind kind;
        std::string context;
    } cases[] = {
        {"ws:///ok", ConnectorErrorKind::general, "host missing from the URL"},
        {"ws://127.0.0.1:" + free + "/ok", ConnectorErrorKind::custom, "TCP connect"},
        {"http://127.0.0.1:" + std::to_string(peer_->ws_port()) + "/ok?t=http", ConnectorErrorKind::custom,
         "WS connect"},
        {peer_->ws_url("/status404"), ConnectorErrorKind::custom, "WS connect"},
        // A "wss" gateway whose certificate chains to no trusted root.
        {peer_->wss_url("/ok"), ConnectorErrorKind::custom, "WS connect"},
    };
    // The checks for indexes 2 and 4 depend on the order of the table, so a case inserted before
    // them shifts both.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::unique_ptr<TrustOnly> other_root;
        // Replaces the fixture's root for this round only. Leaving the loop body destroys it and
        // makes ca.pem the trusted file again.
        if (i == 4) other_root = std::make_unique<TrustOnly>(peer_->file("self.pem"));
        auto result = exchange(io_, gateway_config(c.url));
        ASSERT_TRUE(std::holds_alternative<ConnectorError>(result)) << c.url;
        EXPECT_EQ(std::get<ConnectorError>(result).kind, c.kind) << c.url;
        EXPECT_EQ(std::get<ConnectorError>(result).context, c.context) << c.url;
        if (i == 2) {
            // The scheme that is no WebSocket still got its TCP connection, which then closed unused.
            EXPECT_TRUE(peer_->wait_event([](const boost::json::object& e) {
                // No WebSocket request was made, so the event is found by its case "?" and not by
                // the query "t=http".
                return e.at("event").as_string() == "closed" && e.at("case").as_string() == "?";
            }));
        }
    }
}

TEST_F(GatewayTest, ShutdownWhileWaiting) {
    // The step serves as both path and query, as in "/hang-read?t=hang-read". One gateway stops
    // during the handshake, the other after it has received the request.
    for (const std::string step : {"hang-handshake", "hang-read"}) {
        const std::string query = "t=" + step;
        const auto config = gateway_config(peer_->ws_url(fmt::format("/{}?{}", step, query)));
        StopSignal stop;
        // The outer optional is empty when the stop ended the run. The inner result would hold
        // either a finished exchange or a connector error, and neither may appear here.
        std::optional<ConnectorResult<GatewayExchange>> result;
        bool returned = false;
        std::thread session([&] {
            // The exchange runs on this thread, so it gets an io_context of its own instead of the
            // fixture's.
            boost::asio::io_context io;
            result = run_until_stopped(io, rdcleanpath_exchange(config, stop), stop);
            returned = true;
        });
        // The stop is raised whatever happens, so the session thread always ends before a check.
        const bool waiting =
            peer_->wait_event(step == "hang-read" ? "request" : "handshake", query).has_value();
        stop.raise();
        // Joining before the checks makes it valid to read result and returned without a lock. It
        // also keeps a failed ASSERT from leaving the function with a thread that can still be
        // joined, which would terminate the program.
        session.join();
        ASSERT_TRUE(waiting) << step;
        EXPECT_TRUE(returned);
        EXPECT_FALSE(result.has_value()) << step;
        // The socket is closed and nothing more was sent.
        ASSERT_TRUE(peer_->wait_event("closed", query)) << step;
    }
}

// A session whose configuration chooses the gateway goes there, not to the destination, and
// reports how the gateway path ended.
TEST_F(GatewayTest, SessionTakesTheGatewayPath) {
    // The first case completes the exchange and the second is refused by the gateway. Both must
    // come out as a connection failure whose context and description match what the gateway path
    // reported.
    const struct {
        std::string path;
        std::string context;
        std::string description;
    } cases[] = {
        {"/ok?t=session", "gateway", kGatewayNotAvailable},
        {"/error403?t=session403", "received RDCleanPath error",
         "general error (code 1); HTTP status 403 Forbidden"},
    };
    for (const auto& c : cases) {
        // The destination is a closed port: a direct connection could only fail differently.
        auto params = rdp::testing::shadow_params(testpeers::free_port());
        rdp::testing::CertificateAnswers answers;
        // The changes are made to the validated configuration, so shadow_params() needs to know
        // nothing of gateways.
        rdp::testing::RunningSession session(params, answers.verifier(), [&](ValidatedRdpConfig& config) {
            config.transport = RdpTransportGateway{peer_->ws_url(c.path)};
            config.rdcleanpath_token = kToken;
        });
        std::optional<SessionError> failure;
        ASSERT_TRUE(session.until([&](const DriverOutputEvent& event) {
            if (const auto* f = std::get_if<output::ConnectionFailure>(&event)) failure = f->error;
            return failure.has_value();
        })) << c.path;
        EXPECT_EQ(failure->context, c.context) << c.path;
        EXPECT_EQ(failure->description, c.description) << c.path;
        // The error text alone wouldn't prove which way the session went; the request in the
        // gateway's log does.
        EXPECT_TRUE(peer_->wait_event("request", c.path.substr(c.path.find('?') + 1))) << c.path;
    }
}

}  // namespace
}  // namespace quorv::rdp::gateway

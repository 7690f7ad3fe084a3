/*
 * Connects to the gateway over TCP, makes the WebSocket handshake on that socket, exchanges one
 * RDCleanPath request and answer, and checks the certificate chain before the server's confirm
 * reaches the connector. The first step that fails ends the coroutine with a ConnectorError, and
 * its local objects then release the connection. The order is fixed by the connector, which must
 * write its request before it can take a confirm, and by the socket, which moves into the
 * transport. Even a completed exchange ends in an error, because connect_via_rdcleanpath has no
 * success value.
 */
#include "rdp/gateway/connect.hpp"

#include <fmt/format.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "logging/log.hpp"
#include "rdp/certificate.hpp"
#include "rdp/gateway/gateway_url.hpp"
#include "rdp/gateway/server_key.hpp"
#include "rdp/gateway/x224.hpp"
#include "rdp/stop_signal.hpp"

namespace quorv::rdp::gateway {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "quorv_lib::rdp";

// The decoded PDU for the debug log: the token is never shown.
std::string debug_form(const RdCleanPathPdu& pdu) {
    // Doubled braces are fmt's escape for a literal one, so the text starts with "RDCleanPathPdu {
    // version: ". The closing brace is appended without fmt and stays single.
    std::string text = fmt::format("RDCleanPathPdu {{ version: {}", pdu.version);
    if (pdu.error) text += fmt::format(", error: {}", describe_rdcleanpath_error(*pdu.error));
    if (pdu.destination) text += fmt::format(", destination: {:?}", *pdu.destination);
    if (pdu.proxy_auth) text += ", proxy_auth: <redacted>";
    if (pdu.server_auth) text += ", server_auth: <redacted>";
    // Binary fields are logged by size or count, which keeps their contents out of the log.
    if (pdu.preconnection_blob)
        text += fmt::format(", preconnection_blob: {} bytes", pdu.preconnection_blob->size());
    if (pdu.x224_connection_pdu)
        text += fmt::format(", x224_connection_pdu: {} bytes", pdu.x224_connection_pdu->size());
    if (pdu.server_cert_chain)
        text += fmt::format(", server_cert_chain: {} certificates", pdu.server_cert_chain->size());
    if (pdu.server_addr) text += fmt::format(", server_addr: {:?}", *pdu.server_addr);
    return text + " }";
}

// Reads the cancellation state shared by the coroutines awaited under one co_spawn, so a nested
// call sees the signal bound to the outermost operation.
asio::awaitable<bool> cancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

// Marks an error that the session's shutdown caused.
asio::awaitable<ConnectorError> ended(ConnectorError error) {
    error.cancelled = co_await cancelled();
    co_return error;
}

// Tries the resolved endpoints in order and returns the first socket that connects. redirect_error
// puts failures into an error_code instead of throwing, so a dead endpoint just moves the loop on.
// `address` is held by reference across the waits and must outlive them.
asio::awaitable<ConnectorResult<asio::ip::tcp::socket>> connect_tcp(const GatewayAddress& address) {
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code ec;
    asio::ip::tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(address.host, std::to_string(address.port),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ConnectorError::custom("TCP connect", ec.message());
    // Without this check an empty list would skip the loop and report the text of an unset error
    // code as the failure.
    if (endpoints.empty())
        co_return ConnectorError::custom("TCP connect", "could not resolve to any address");
    boost::system::error_code last;
    for (const auto& entry : endpoints) {
        // Each endpoint gets a fresh socket; one that failed to connect closes at the end of its
        // iteration.
        asio::ip::tcp::socket socket(executor);
        co_await socket.async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable, last));
        if (!last) co_return std::move(socket);
        // Once the session is stopping, no further endpoint is tried.
        if (co_await cancelled()) break;
    }
    // Only the last failure survives: if the first address times out and the second refuses, the
    // caller reads about the refusal.
    co_return ConnectorError::custom("TCP connect", last.message());
}

// Step 17: the chain as the TLS upgrade of a direct connection checks it.
ConnectorResult<bool> check_chain(const ValidatedRdpConfig& config,
                                  const std::vector<std::vector<std::uint8_t>>& chain, StopSignal& stop) {
    // The verifier is asked only when the strict check finds a problem, and its yes overrides that
    // problem. It is called directly, not awaited, so the io_context cannot deliver a cancellation
    // while it runs; that is why it gets `stop` itself. It also reads chain.front(), so the chain
    // must not be empty.
    if (config.certificate_verifier) {
        const std::string problem = strict_certificate_problem(chain, config.destination.host);
        if (problem.empty()) return true;
        if ((*config.certificate_verifier)(chain.front(), problem, stop)) return true;
        return ConnectorError::custom("server certificate refused", problem);
    }
    // Reached only without a verifier, which takes precedence over this policy. Here the chain is
    // accepted with no strict check.
    if (config.dangerous_certificate_policy) return true;
    const std::string problem = strict_certificate_problem(chain, config.destination.host);
    if (problem.empty()) return true;
    return ConnectorError::custom("server certificate refused", problem);
}

}  // namespace

ConnectionRequest connection_request_for(const ValidatedRdpConfig& config) {
    ConnectionRequest request;
    request.routing_token = config.routing_token;
    if (!request.routing_token) request.cookie_user = config.username;
    // The offered protocols are combined as bits. With neither option enabled the mask stays 0, so
    // the connector can accept only standard RDP security, and the exchange then fails because no
    // upgrade is due.
    request.requested_protocols = 0;
    if (config.enable_tls) request.requested_protocols |= kProtocolSsl;
    if (config.enable_credssp) request.requested_protocols |= kProtocolHybrid | kProtocolHybridEx;
    return request;
}

ConnectorResult<RdCleanPathPdu> send_rdcleanpath_request(NegotiationConnector& connector,
                                                         std::vector<std::uint8_t>& write_buffer,
                                                         std::string destination, std::string token) {
    // A successful step_request moves the connector on to wait_confirm, so a second call stops
    // here before it touches the buffer.
    if (connector.state() != ConnectorState::send_request)
        return ConnectorError::general("invalid connector state (send request)");
    const std::size_t start = write_buffer.size();
    auto written = connector.step_request(write_buffer);
    if (auto* error = std::get_if<ConnectorError>(&written)) return std::move(*error);
    // The connector appends to the buffer, so only the bytes added by this call belong to the
    // request. With 10 bytes already present and a request of 40, bytes 10 to 49 are copied.
    std::vector<std::uint8_t> x224(
        write_buffer.begin() + static_cast<std::ptrdiff_t>(start),
        write_buffer.begin() + static_cast<std::ptrdiff_t>(start + std::get<std::size_t>(written)));
    auto request = make_rdcleanpath_request(std::move(x224), std::move(destination), std::move(token));
    if (!request) return ConnectorError::custom("new RDCleanPath request", request.error().message);
    return std::move(*request);
}

// `config` and `stop` are references used after suspension points, so both must live until the
// coroutine ends. run_until_stopped meets this by blocking its caller.
asio::awaitable<ConnectorResult<GatewayExchange>> rdcleanpath_exchange(const ValidatedRdpConfig& config,
                                                                       StopSignal& stop) {
    const auto* gateway = std::get_if<RdpTransportGateway>(&config.transport);
    if (!gateway) co_return ConnectorError::general("the configuration does not choose an RDP gateway");
    if (!config.rdcleanpath_token)
        co_return ConnectorError::general("missing required configuration: RDCleanPath token");
    // Steps 1 and 2: host and port.
    auto address = parse_gateway_url(gateway->url);
    if (!address) co_return ConnectorError::general(address.error().message);

    // Steps 3 to 5: TCP.
    auto tcp = co_await connect_tcp(*address);
    // Failures of the network waits go through ended(), since a wait is where a cancellation takes
    // effect. The local checks between them return their errors unmarked.
    if (auto* error = std::get_if<ConnectorError>(&tcp)) co_return co_await ended(std::move(*error));
    auto socket = std::move(std::get<asio::ip::tcp::socket>(tcp));
    boost::system::error_code ec;
    // Turns off Nagle's algorithm, so a small message is not held back until earlier data is
    // acknowledged.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    if (ec) co_return ConnectorError::custom("set TCP_NODELAY", ec.message());
    GatewayExchange exchange;
    // Must be read now: the handshake below takes the socket over, and this function can no longer
    // ask it.
    exchange.local_address = socket.local_endpoint(ec);
    if (ec) co_return ConnectorError::custom("get socket local address", ec.message());

    // Steps 6 and 7: the WebSocket and the framed transport around it.
    auto ws = co_await WebSocketByteStream::handshake(std::move(socket), address->scheme, address->host,
                                                      address->host_and_port, address->target);
    if (!ws) co_return co_await ended(ConnectorError::custom("WS connect", ws.error().message));
    exchange.transport = std::make_unique<FramedTransport>(std::move(*ws));

    // Steps 8 to 12: the connector and the request.
    exchange.connector = NegotiationConnector(connection_request_for(config));
    QLOG_INFO(kLogTarget, "Begin RDCleanPath connection procedure");
    std::vector<std::uint8_t> write_buffer;
    auto request = send_rdcleanpath_request(exchange.connector, write_buffer,
                                            destination_text(config.destination), *config.rdcleanpath_token);
    if (auto* error = std::get_if<ConnectorError>(&request)) co_return std::move(*error);
    const auto& pdu = std::get<RdCleanPathPdu>(request);
    QLOG_DEBUG(kLogTarget, "Send RDCleanPath request")
        .field("destination", *pdu.destination)
        .field("has_preconnection_blob", pdu.preconnection_blob.has_value())
        .field("has_x224_connection_pdu", pdu.x224_connection_pdu.has_value());
    auto encoded = encode_rdcleanpath(pdu);
    if (!encoded) co_return ConnectorError::custom("encode RDCleanPath request", encoded.error().message);
    auto wrote = co_await exchange.transport->write_all(*encoded);
    if (!wrote)
        co_return co_await ended(
            ConnectorError::custom("couldn't write RDCleanPath request", wrote.error().message));

    // Step 13: one PDU back.
    auto bytes = co_await exchange.transport->read_pdu(bounded_rdcleanpath_hint);
    if (!bytes)
        co_return co_await ended(ConnectorError::custom("read RDCleanPath response", bytes.error().message));
    auto answer = decode_rdcleanpath(*bytes);
    if (!answer) co_return ConnectorError::custom("decode RDCleanPath response", answer.error().message);
    QLOG_DEBUG(kLogTarget, "Received RDCleanPath PDU").field("pdu", debug_form(*answer));
    auto kind = classify_rdcleanpath(*answer);
    if (!kind) co_return ConnectorError::custom("invalid RDCleanPath PDU", kind.error().message);

    // Step 14: what the gateway said.
    if (std::holds_alternative<KindRequest>(*kind))
        co_return ConnectorError::general("received unexpected RDCleanPath type (request)");
    if (const auto* error = std::get_if<KindGeneralError>(&*kind))
        co_return ConnectorError::custom("received RDCleanPath error",
                                         describe_rdcleanpath_error(error->error));
    if (const auto* negotiation = std::get_if<KindNegotiationError>(&*kind)) {
        // This kind carries an X.224 confirm from the server. If it decodes to a Negotiation
        // Failure, the server's code is passed on; if it does not decode, or holds something else,
        // the general sentence below is used.
        auto confirm = decode_connection_confirm(negotiation->x224_connection_pdu);
        if (confirm)
            if (const auto* failure = std::get_if<NegotiationFailure>(&*confirm))
                co_return ConnectorError::negotiation(failure->failure_code);
        co_return ConnectorError::general("received RDCleanPath negotiation error");
    }
    // The kinds tested above have already returned. std::get would throw std::bad_variant_access
    // if the variant held anything but a KindResponse here.
    const auto& response = std::get<KindResponse>(*kind);
    if (!response.x224_connection_pdu)
        co_return ConnectorError::general(
            "response from RDCleanPath is missing X.224 for an ordinary request");

    // Steps 15 to 17: the server's certificate and key.
    if (response.server_cert_chain.empty())
        co_return ConnectorError::general("server cert chain missing from rdcleanpath response");
    // The first entry of the chain is taken as the server's own certificate, which is why the
    // empty chain is ruled out first. The key is stored before the chain is judged, but it reaches
    // the caller only if all later steps succeed.
    auto key = server_public_key(response.server_cert_chain.front());
    if (auto* error = std::get_if<ConnectorError>(&key)) co_return std::move(*error);
    exchange.server_public_key = std::move(std::get<std::vector<std::uint8_t>>(key));
    // Runs before the confirm is used, so a refused certificate ends the attempt while the
    // connector is still in wait_confirm.
    auto accepted = check_chain(config, response.server_cert_chain, stop);
    if (auto* error = std::get_if<ConnectorError>(&accepted)) co_return std::move(*error);

    // Steps 18 and 19: the confirm into the connector; the gateway made the TLS upgrade.
    if (exchange.connector.state() != ConnectorState::wait_confirm)
        co_return ConnectorError::general("invalid connector state (wait confirm)");
    // The request bytes were copied into the PDU and sent, so they can go. step_confirm takes the
    // buffer but writes nothing to it.
    write_buffer.clear();
    auto stepped = exchange.connector.step_confirm(*response.x224_connection_pdu, write_buffer);
    if (auto* error = std::get_if<ConnectorError>(&stepped)) co_return std::move(*error);
    // Succeeds only from security_upgrade. If the server selected kProtocolRdp, the connector is
    // in standard_security, the call returns false and the exchange ends with this explanation.
    if (!exchange.connector.mark_security_upgrade_done())
        co_return ConnectorError::general(
            "the server chose standard RDP security, which a connection through an RDP gateway cannot use");
    // The exchange must be moved because it holds a unique_ptr; ownership of the open connection
    // passes to the caller.
    co_return std::move(exchange);
}

asio::awaitable<ConnectorError> connect_via_rdcleanpath(const ValidatedRdpConfig& config, StopSignal& stop) {
    // The exchange lives only in this coroutine, so returning below also destroys its transport.
    auto exchange = co_await rdcleanpath_exchange(config, stop);
    if (auto* error = std::get_if<ConnectorError>(&exchange)) co_return std::move(*error);
    QLOG_INFO(kLogTarget, "RDCleanPath exchange done; CredSSP over the gateway is not available");
    co_return ConnectorError::general(kGatewayNotAvailable);
}

}  // namespace quorv::rdp::gateway

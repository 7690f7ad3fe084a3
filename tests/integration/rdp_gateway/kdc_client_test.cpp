/*
 * Carries real Kerberos exchanges through KdcNetworkClient. libkrb5 builds the messages, a send
 * hook passes them to the client and hands back the replies, so a ticket comes only if both
 * directions arrive intact. A Route takes the client, protocol and address into the hook and
 * brings back a count and a failure text. The KDC's environment is exported before get_ticket
 * creates a context, since libkrb5 reads its settings then. The other tests call the client
 * directly with a five-byte request, to pin its error texts and its limit on waiting for an
 * answer.
 */
#include <gtest/gtest.h>
#include <krb5/krb5.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/json/parse.hpp>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers/kdc.hpp"
#include "peers/process.hpp"
#include "rdp/gateway/kdc_client.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::rdp::gateway {
namespace {

using testpeers::Kdc;

// How the test sends the Kerberos messages that libkrb5 makes.
struct Route {
    // Borrowed: the client has to outlive each get_ticket call that uses this route.
    KdcNetworkClient* client = nullptr;
    KdcProtocol protocol = KdcProtocol::tcp;
    std::string url;
    // Counts replies that passed the framing checks; a failed exchange leaves it as it was.
    int sent = 0;
    // The hook can return libkrb5 no more than an error code, so the text is kept here. A later
    // success does not clear it.
    std::string failure;
};

// Puts the length in front as four big-endian bytes, the framing Kerberos uses on a TCP stream. A
// 300-byte message starts 00 00 01 2c: the shifts by 24 and 16 give 0, by 8 gives 1, and by 0
// leaves 0x2c after the cast drops the higher bits.
std::vector<std::uint8_t> with_length(const krb5_data& message) {
    std::vector<std::uint8_t> out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(message.length >> shift));
    out.insert(out.end(), message.data, message.data + message.length);
    return out;
}

// libkrb5's send hook: the message goes out through our client and its reply comes back to
// libkrb5 as though libkrb5 had fetched it itself.
krb5_error_code send_through_client(krb5_context context, void* data, const krb5_data* realm,
                                    const krb5_data* message, krb5_data** /*new_message*/,
                                    krb5_data** new_reply) {
    auto& route = *static_cast<Route*>(data);
    std::vector<std::uint8_t> request;
    // A datagram marks its own end, so over UDP the message goes bare. A TCP stream needs the
    // length, and the last branch, for both http and https, wraps the message with its length
    // still in front.
    if (route.protocol == KdcProtocol::udp) {
        request.assign(message->data, message->data + message->length);
    } else if (route.protocol == KdcProtocol::tcp) {
        request = with_length(*message);
    } else {
        auto wrapped =
            encode_kdc_proxy_message(with_length(*message), std::string(realm->data, realm->length));
        // The comma expression stores the text first and then returns the code; a non-zero code
        // makes libkrb5 give up on this exchange.
        if (!wrapped) return route.failure = wrapped.error().message, KRB5_KDC_UNREACH;
        request = *wrapped;
    }
    auto reply = route.client->send(route.protocol, route.url, request);
    if (!reply) return route.failure = reply.error().message, KRB5_KDC_UNREACH;
    std::vector<std::uint8_t> framed = *reply;
    if (route.protocol == KdcProtocol::https || route.protocol == KdcProtocol::http) {
        auto inner = decode_kdc_proxy_message(*reply);
        if (!inner) return route.failure = inner.error().message, KRB5_KDC_UNREACH;
        framed = *inner;
    }
    // Every reply comes back with its 4-byte big-endian length in front.
    if (framed.size() < 4) return route.failure = "reply without its length", KRB5_KDC_UNREACH;
    // Widening to 32 bits before the shift keeps a high first byte out of an int's sign bit. The
    // bytes 00 00 01 2c give 300, so the whole reply must be 304 bytes.
    const std::uint32_t length = (std::uint32_t{framed[0]} << 24) | (std::uint32_t{framed[1]} << 16) |
                                 (std::uint32_t{framed[2]} << 8) | framed[3];
    // The subtraction cannot wrap below zero, because replies shorter than 4 bytes have already
    // returned.
    if (length != framed.size() - 4) return route.failure = "reply length does not match", KRB5_KDC_UNREACH;
    // Borrows the bytes of `framed`, which end with this call, so libkrb5 must be given a copy and
    // not this struct.
    krb5_data body{};
    body.length = length;
    body.data = reinterpret_cast<char*>(framed.data() + 4);
    ++route.sent;
    // Setting the reply is what stops libkrb5 from sending the message itself; the copy becomes
    // libkrb5's to free.
    return krb5_copy_data(context, &body, new_reply);
}

// Fetches a ticket-granting ticket for `user` with its keytab, every message through `route`.
std::string get_ticket(const std::string& user, const std::filesystem::path& keytab, Route& route) {
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0) return "no krb5 context";
    // Has to come before the ticket request: without the hook libkrb5 would contact the KDC on its
    // own, and the ticket would prove nothing about the client.
    krb5_set_kdc_send_hook(context, send_through_client, &route);
    krb5_principal principal = nullptr;
    krb5_keytab kt = nullptr;
    krb5_creds creds{};
    // Stays empty on success, which is why the tests compare the result with "".
    std::string outcome;
    // Each later step runs only while `code` is 0, so the first failure is the one reported.
    krb5_error_code code = krb5_parse_name(context, (user + "@" + testpeers::kRealm).c_str(), &principal);
    if (code == 0) code = krb5_kt_resolve(context, ("FILE:" + keytab.string()).c_str(), &kt);
    if (code == 0) code = krb5_get_init_creds_keytab(context, &creds, principal, kt, 0, nullptr, nullptr);
    if (code != 0) {
        // The text belongs to libkrb5 and needs the context, so it is copied into `outcome` before
        // either is freed.
        const char* text = krb5_get_error_message(context, code);
        outcome = text;
        krb5_free_error_message(context, text);
    } else {
        krb5_free_cred_contents(context, &creds);
    }
    // Both stay null when an earlier step failed. The context goes last because the other calls
    // need it.
    if (kt) krb5_kt_close(context, kt);
    if (principal) krb5_free_principal(context, principal);
    krb5_free_context(context);
    return outcome;
}

class KdcClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = testpeers::kdc_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
        kdc_ = Kdc::start();
        // Stops SetUp before the null pointer would be used below.
        ASSERT_TRUE(kdc_);
        keytab_ = kdc_->add_user("gatewayuser");
        // The 1 overwrites values left in the process by an earlier test, whose KDC was a
        // different one.
        for (const auto& [name, value] : kdc_->env()) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::unique_ptr<Kdc> kdc_;
    std::filesystem::path keytab_;
};

TEST_F(KdcClientTest, TicketOverTcpAndUdp) {
    const struct {
        KdcProtocol protocol;
        std::string url;
    } cases[] = {{KdcProtocol::tcp, "tcp://127.0.0.1:" + std::to_string(kdc_->port())},
                 {KdcProtocol::udp, "udp://127.0.0.1:" + std::to_string(kdc_->port())}};
    for (const auto& c : cases) {
        // A new client for each protocol, so the check for an HTTP client below speaks for that
        // protocol alone.
        KdcNetworkClient client;
        Route route{&client, c.protocol, c.url, 0, {}};
        EXPECT_EQ(get_ticket("gatewayuser", keytab_, route), "") << c.url << " " << route.failure;
        EXPECT_GE(route.sent, 1) << c.url;
        EXPECT_FALSE(client.has_http_client());
    }
}

// A KDC whose replies do not fit in its datagrams answers KRB_ERR_RESPONSE_TOO_BIG over UDP; the
// client asks it again over TCP, at the same host and port, and the ticket comes.
TEST(KdcClient, AReplyTooBigForADatagramIsFetchedOverTcp) {
    // Does its own setup because the fixture starts its KDC without the argument used here.
    if (auto why = testpeers::kdc_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
    auto kdc = Kdc::start(300);
    ASSERT_TRUE(kdc);
    const auto keytab = kdc->add_user("gatewayuser");
    for (const auto& [name, value] : kdc->env()) ::setenv(name.c_str(), value.c_str(), 1);
    KdcNetworkClient client;
    // The route stays on udp throughout, so the change to TCP has to happen inside the client's
    // send.
    Route route{&client, KdcProtocol::udp, "udp://127.0.0.1:" + std::to_string(kdc->port()), 0, {}};
    EXPECT_EQ(get_ticket("gatewayuser", keytab, route), "") << route.failure;
    EXPECT_GE(route.sent, 1);
}

TEST_F(KdcClientTest, TicketThroughKdcProxyOverHttps) {
    // Declared before the child process, and so destroyed after it.
    testpeers::TempDir dir("quorv-kdcproxy");
    const std::string script = std::string(QUORV_SOURCE_DIR) + "/tests/peers/kdc_proxy_front.py";
    auto front = testpeers::Child::start(
        {"/usr/bin/python3", script, dir.path().string(), testpeers::kRealm, std::to_string(kdc_->port())},
        {}, dir.path() / "front.log");
    const auto ready = dir.path() / "ready.json";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends when the file appears, when the proxy exits or after 60 s; watching the process avoids
    // a full minute's wait for one that died at once.
    while (!std::filesystem::exists(ready) && front.running() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the KDC proxy did not start";
    std::ifstream in(ready);
    std::stringstream text;
    text << in.rdbuf();
    const auto port = boost::json::parse(text.str()).as_object().at("port").as_int64();

    net::HttpClientOptions options;
    options.extra_ca_file = dir.path() / "ca.pem";
    KdcNetworkClient client(options);
    Route route{
        &client, KdcProtocol::https, "https://127.0.0.1:" + std::to_string(port) + "/KdcProxy", 0, {}};
    EXPECT_EQ(get_ticket("gatewayuser", keytab_, route), "") << route.failure;
    EXPECT_GE(route.sent, 1);
    // The counterpart of the TCP and UDP test: the HTTP client exists once a proxy route has been
    // used.
    EXPECT_TRUE(client.has_http_client());

    // A proxy that does not know the realm answers with an HTTP error (on the same HTTP client).
    auto wrapped =
        encode_kdc_proxy_message(std::vector<std::uint8_t>{0, 0, 0, 1, 0x6a}, std::string("OTHER.TEST"));
    ASSERT_TRUE(wrapped.ok());
    auto refused = client.send(KdcProtocol::https, route.url, *wrapped);
    ASSERT_FALSE(refused.ok());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(refused.error().message.rfind("KdcProxy", 0), 0U) << refused.error().message;
}

TEST(KdcClient, Failures) {
    KdcNetworkClient client;
    const std::string closed = std::to_string(testpeers::free_port());
    const std::vector<std::uint8_t> request{0, 0, 0, 1, 0x6a};
    auto tcp = client.send(KdcProtocol::tcp, "tcp://127.0.0.1:" + closed, request);
    ASSERT_FALSE(tcp.ok());
    EXPECT_EQ(tcp.error().message.rfind("failed to send KDC request over TCP", 0), 0U) << tcp.error().message;
    // The .invalid domain is reserved and does not resolve, so the failure comes before any
    // connection.
    auto unresolved = client.send(KdcProtocol::tcp, "tcp://no-such-host.invalid", request);
    ASSERT_FALSE(unresolved.ok());
    EXPECT_EQ(unresolved.error().message, "could not resolve to any address");
    // The request needs no proxy wrapping here, as the connection fails before anything could read
    // it.
    auto proxy = client.send(KdcProtocol::https, "https://127.0.0.1:" + closed + "/KdcProxy", request);
    ASSERT_FALSE(proxy.ok());
    EXPECT_EQ(proxy.error().message.rfind("failed to send KDC request over proxy", 0), 0U)
        << proxy.error().message;
}

// A KDC that takes the request and never answers ends the exchange at the answer limit with a
// sentence, over TCP and UDP; over UDP a datagram from another sender is not taken for the answer.
TEST(KdcClient, ASilentKdcEndsAtTheAnswerLimitAndAStrangersDatagramIsNotItsAnswer) {
    namespace asio = boost::asio;
    const std::vector<std::uint8_t> request{0, 0, 0, 1, 0x6a};
    // The 2 s given here is the limit that both expected messages name.
    KdcNetworkClient client({}, std::chrono::seconds(2));

    asio::io_context io;
    asio::ip::tcp::acceptor listener(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Holds the accepted connection open for the rest of the test; closing it would show the
    // client an end of stream instead of silence.
    asio::ip::tcp::socket held(io);
    listener.async_accept(held, [](const boost::system::error_code&) {});
    // Returns as soon as the accept is done, since no other work is queued; 10 s is the bound if
    // nobody connects.
    std::thread server([&io] { io.run_for(std::chrono::seconds(10)); });
    auto tcp = client.send(KdcProtocol::tcp,
                           "tcp://127.0.0.1:" + std::to_string(listener.local_endpoint().port()), request);
    ASSERT_FALSE(tcp.ok());
    EXPECT_EQ(tcp.error().message, "the KDC did not answer over TCP within 2 s");
    io.stop();
    server.join();

    // The KDC's port takes the request and stays silent; a stranger answers from another port.
    asio::io_context udp_io;
    asio::ip::udp::socket kdc(udp_io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::ip::udp::socket stranger(udp_io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // The buffer and the sender's address are filled from the server thread, so both live outside
    // the handler.
    std::array<std::uint8_t, 64> got{};
    asio::ip::udp::endpoint asker;
    kdc.async_receive_from(asio::buffer(got), asker,
                           [&](const boost::system::error_code& error, std::size_t) {
                               // The reply goes to the right address but carries the stranger's
                               // source port, the one thing that marks it as foreign. The space
                               // after \x6b also ends the escape, which would otherwise take in
                               // the f.
                               if (!error) stranger.send_to(asio::buffer(std::string("\x6b forged")), asker);
                           });
    std::thread udp_server([&udp_io] { udp_io.run_for(std::chrono::seconds(10)); });
    auto udp = client.send(KdcProtocol::udp, "udp://127.0.0.1:" + std::to_string(kdc.local_endpoint().port()),
                           request);
    ASSERT_FALSE(udp.ok()) << "a stranger's datagram was taken for the KDC's answer";
    EXPECT_EQ(udp.error().message, "the KDC did not answer over UDP within 2 s");
    udp_io.stop();
    udp_server.join();
}

}  // namespace
}  // namespace quorv::rdp::gateway

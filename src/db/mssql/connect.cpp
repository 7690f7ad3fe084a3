// The connection sequence: resolve and dial, then pre-login, TLS and LOGIN7, each under its limit.
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <fmt/format.h>
#include <array>

#include "db/conn/limits.hpp"
#include "db/mssql/conn.hpp"
#include "db/mssql/mssql.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"

namespace quorv::db::mssql {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// An answer of on, off or not supported is weighed later by decide_tls against the value returned
// here, so this choice also fixes which answers end the connection.
Encrypt encrypt_option(Encryption e) {
    switch (e) {
        case Encryption::prefer:
            return Encrypt::on;
        case Encryption::require:
            return Encrypt::required;
        case Encryption::disable:
            return Encrypt::not_supported;
    }
    return Encrypt::on;
}

std::string local_host_name() {
    std::array<char, 256> name{};
    // One byte is held back from the size, so the zeroed array still ends in a NUL when a long
    // name is cut. A failure gives an empty name, which login7 writes as a zero-length entry.
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

// Every address of the host in turn; the last failure's text when none answers.
asio::awaitable<Result<tcp::socket>> dial(const ConnectSettings& s) {
    const auto executor = co_await asio::this_coro::executor;
    const auto failed = [&](const boost::system::error_code& ec) {
        return make_error(Errc::network, fmt::format("Could not contact SQL Server at {}:{}: {}", s.host,
                                                     s.port, ec.message()));
    };
    tcp::resolver resolver(executor);
    auto [rec, endpoints] =
        co_await resolver.async_resolve(s.host, std::to_string(s.port), runtime::kUseTuple);
    // Cancellation leaves as an exception, so that an aborted lookup is not reported as a server
    // that could not be contacted.
    if (rec == asio::error::operation_aborted) throw boost::system::system_error(rec);
    if (rec) co_return failed(rec);
    // The error reported if the resolver succeeds with an empty list and the loop never runs.
    boost::system::error_code last = asio::error::host_not_found;
    for (const auto& entry : endpoints) {
        // Each address gets a fresh socket; a failed one is closed as it goes out of scope at the
        // end of its turn.
        tcp::socket socket(executor);
        auto [ec] = co_await socket.async_connect(entry.endpoint(), runtime::kUseTuple);
        // Without this check a cancelled dial would go on to the next address.
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (!ec) {
            // A host that vanished without a reset ends the connection instead of holding a batch.
            (void)set_dead_peer_options(socket.native_handle());
            co_return socket;
        }
        last = ec;
    }
    co_return failed(last);
}

asio::awaitable<Result<std::unique_ptr<SqlConn>>> log_in(tcp::socket socket, const ConnectSettings& s) {
    auto transport = std::make_unique<Transport>(std::move(socket));
    const Encrypt sent = encrypt_option(s.encryption);
    if (auto st = co_await transport->send(packet::prelogin, prelogin_request(sent)); !st)
        co_return st.error();
    Bytes answer;
    // The answer may span several packets. It is joined first because the option offsets count
    // from the start of the whole message.
    while (true) {
        auto p = co_await transport->receive();
        if (!p) co_return p.error();
        answer.insert(answer.end(), p->payload.begin(), p->payload.end());
        if (p->last()) break;
    }
    auto reply = parse_prelogin_reply(answer);
    if (!reply) co_return make_error(Errc::io, "The server's pre-login answer is not TDS this client reads");
    auto use = decide_tls(sent, reply->encrypt);
    if (!use) co_return use.error();
    // TLS has to be up before LOGIN7 goes out, since that message carries the password in a fixed,
    // reversible form.
    if (*use != TlsUse::none)
        if (auto st = co_await transport->start_tls(); !st) co_return st.error();
    LoginFields fields;
    fields.host_name = local_host_name();
    fields.user = s.user;
    fields.password = s.password;
    fields.app_name = "Quorv";
    fields.server_name = s.host;
    fields.database = s.database;
    if (auto st = co_await transport->send(packet::login7, login7(fields)); !st) co_return st.error();
    // With login_only just the LOGIN7 message is encrypted: the server's reply already comes in
    // the clear, so TLS stops after the send and before read_login_reply.
    if (*use == TlsUse::login_only) transport->stop_tls();
    auto conn = std::make_unique<MssqlConn>(std::move(transport));
    if (auto st = co_await conn->read_login_reply(); !st) co_return st.error();
    co_return std::unique_ptr<SqlConn>(std::move(conn));
}

}  // namespace

// The settings are taken by value because dial and log_in hold references to them across their
// suspensions; this coroutine's frame keeps them alive. The two limits run one after the other, so
// the defaults allow about 15 + 15 = 30 seconds.
asio::awaitable<Result<std::unique_ptr<SqlConn>>> connect(ConnectSettings settings) {
    auto socket = co_await runtime::with_deadline(
        settings.dial_limit, dial(settings),
        fmt::format("Timed out connecting to SQL Server at {}:{}", settings.host, settings.port));
    if (!socket) co_return socket.error();
    boost::system::error_code ignored;
    socket->set_option(tcp::no_delay(true), ignored);  // a failure only costs latency
    co_return co_await runtime::with_deadline(settings.login_limit, log_in(std::move(*socket), settings),
                                              std::string("Timed out logging in to SQL Server"));
}

}  // namespace quorv::db::mssql

// The target through a chain of jump hosts, each next connection carried by a "direct-tcpip"
// channel of the hop before it, relayed to a socket pair on that hop's strand.
#include "logging/log.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/connect/link.hpp"
#include "ssh/hostkeys/events.hpp"

namespace quorv::ssh::connect {

namespace asio = boost::asio;

namespace {

constexpr const char* kOriginator = "127.0.0.1";

// The login of one link of the chain: a refused own key raises no notice here.
asio::awaitable<Result<std::shared_ptr<client::Client>>> connect_link(
    const ConnectEnv& env, const detail::AttemptLog& log, Result<Transport> transport, const HopTarget& link,
    const sshconf::SessionOptions& options,
    const std::function<std::string(const std::string&)>& word_failure) {
    if (!transport)
        co_return detail::connection_failed(word_failure(detail::failure_detail(transport.error())));
    detail::LinkTarget target{link.host, link.port, link.user, &options, {}};
    auto connection = co_await detail::handshake(env, log, std::move(*transport), target);
    if (!connection)
        co_return detail::connection_failed(word_failure(detail::failure_detail(connection.error())));
    Status logged_in = co_await detail::login(env, log, **connection, target, link.login);
    if (!logged_in) {
        (*connection)->disconnect();
        co_return logged_in.error();
    }
    co_return connection;
}

// A channel from `via` to host:port as a transport, the lock of `via` held only while it opens.
asio::awaitable<Result<Transport>> tunnel(SharedConnection& via, const std::string& host,
                                          std::uint16_t port) {
    auto connection = std::static_pointer_cast<client::Client>(via.connection);
    std::unique_ptr<client::Channel> channel;
    {
        auto guard = co_await via.lock.lock();
        auto opened = co_await connection->open_direct_tcpip(host, port, kOriginator, 0);
        if (!opened) co_return opened.error();
        channel = std::move(*opened);
    }
    co_return client::channel_transport(std::move(channel));
}

void release(std::vector<std::shared_ptr<SharedConnection>>& hops) {
    // Later hops ride on earlier ones: end them last to first.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it)
        if ((*it)->connection) (*it)->connection->disconnect();
    hops.clear();
}

// Ends every hop connection when dropped before the chain is handed over (a failure, or an
// attempt abandoned at its time limit).
struct HopsHolder {
    std::vector<std::shared_ptr<SharedConnection>> hops;
    bool handed_over = false;
    ~HopsHolder() {
        if (!handed_over) release(hops);
    }
};

asio::awaitable<Result<ChainResult>> run_chain(const ConnectEnv& env, const detail::AttemptLog& log,
                                               std::string host, std::string user, const SshLogin& login,
                                               std::vector<HopTarget> hops,
                                               const sshconf::SessionOptions& options, std::uint16_t port) {
    if (hops.empty()) co_return detail::connection_failed("no jump host given");
    log.add_secrets(login);
    for (const auto& hop : hops) log.add_secrets(hop.login);
    if (options.refuse_connection) co_return detail::connection_failed(*options.refuse_connection);

    HopsHolder holder;
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const HopTarget& hop = hops[i];
        auto hop_opts = detail::hop_options(hop);
        if (hop_opts->refuse_connection) co_return detail::connection_failed(*hop_opts->refuse_connection);
        Result<std::shared_ptr<client::Client>> connection = Error{};
        if (i == 0) {
            proxy::TransportRequest request;
            request.host = hop.host;
            request.port = hop.port;
            request.user = hop.user;
            request.socket = detail::socket_options(*hop_opts);
            request.interactive = false;
            request.log = log.own_sink();
            auto opened = co_await proxy::open_transport(std::move(request));
            Result<Transport> transport = opened ? Result<Transport>(std::move(opened->transport))
                                                 : Result<Transport>(std::move(opened).error());
            connection = co_await connect_link(
                env, log, std::move(transport), hop, *hop_opts, [&](const std::string& detail) {
                    return "Jump host " + hop.host + " connection failed: " + detail;
                });
        } else {
            auto transport = co_await tunnel(*holder.hops.back(), hop.host, hop.port);
            if (!transport)
                co_return detail::connection_failed("Failed to open tunnel to " + hop.host + ": " +
                                                    detail::failure_detail(transport.error()));
            connection = co_await connect_link(
                env, log, std::move(transport), hop, *hop_opts, [&](const std::string& detail) {
                    return "SSH over tunnel to " + hop.host + " failed: " + detail;
                });
        }
        if (!connection) co_return std::move(connection).error();
        log.say(LogLevel::info, "Authenticated on jump host " + hop.host);
        holder.hops.push_back(std::make_shared<SharedConnection>(std::move(*connection)));
    }

    const std::string target_name = host + ":" + std::to_string(port);
    auto transport = co_await tunnel(*holder.hops.back(), host, port);
    if (!transport)
        co_return detail::connection_failed("Failed to open tunnel to target " + target_name + ": " +
                                            detail::failure_detail(transport.error()));
    HopTarget target{login, host, user, nullptr, port};
    auto connection = co_await connect_link(
        env, log, std::move(transport), target, options, [&](const std::string& detail) {
            return "SSH to target " + target_name + " via jump failed: " + detail;
        });
    if (!connection) co_return std::move(connection).error();
    holder.handed_over = true;
    co_return ChainResult{std::move(*connection), std::move(holder.hops)};
}

}  // namespace

asio::awaitable<Result<ChainResult>> connect_jump_chain(ConnectEnv env, std::string host, std::string user,
                                                        SshLogin login, std::vector<HopTarget> hops,
                                                        sshconf::SessionOptions options, std::uint16_t port) {
    detail::AttemptLog log(env, options);
    auto result =
        co_await run_chain(env, log, std::move(host), std::move(user), login, std::move(hops), options, port);
    if (!result) co_return log.fail(std::move(result).error());
    co_return result;
}

}  // namespace quorv::ssh::connect

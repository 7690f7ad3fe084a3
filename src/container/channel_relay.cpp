#include "container/channel_relay.hpp"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "runtime/use_tuple.hpp"
#include "ssh/base/fd.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::container {

namespace asio = boost::asio;
using Kind = ssh::client::ChannelMessage::Kind;

namespace {

// How often a relay waiting on the channel looks whether it has been stopped.
constexpr auto kStopCheck = std::chrono::seconds(1);

using SessionStrand = ssh::client::SessionCore::Strand;

struct Relay {
    Relay(SessionStrand s, std::unique_ptr<ssh::client::Channel> c, int fd)
        : strand(std::move(s)), channel(std::move(c)), local(strand) {
        boost::system::error_code ignored;
        local.assign(asio::local::stream_protocol(), fd, ignored);
    }
    void stop() {
        stopped = true;
        boost::system::error_code ignored;
        local.close(ignored);
    }

    SessionStrand strand;
    std::unique_ptr<ssh::client::Channel> channel;
    asio::local::stream_protocol::socket local;
    bool stopped = false;
};

asio::awaitable<void> channel_to_local(std::shared_ptr<Relay> relay) {
    while (!relay->stopped) {
        // On the session's strand: a message already there is taken without the wait's hop.
        std::optional<ssh::client::ChannelMessage> message = relay->channel->try_message();
        if (!message) message = co_await relay->channel->next_message(kStopCheck);
        if (!message || relay->stopped) continue;
        if (message->kind == Kind::Data) {
            auto [ec, written] =
                co_await asio::async_write(relay->local, asio::buffer(message->bytes), runtime::kUseTuple);
            if (ec) break;
        } else if (message->kind == Kind::Eof || message->kind == Kind::Gone) {
            boost::system::error_code ignored;
            relay->local.shutdown(asio::socket_base::shutdown_send, ignored);
            if (message->kind == Kind::Gone) co_return;
        }
    }
    relay->stop();
}

asio::awaitable<void> local_to_channel(std::shared_ptr<Relay> relay) {
    std::array<char, 32 * 1024> buffer{};
    while (!relay->stopped) {
        auto [ec, n] = co_await relay->local.async_read_some(asio::buffer(buffer), runtime::kUseTuple);
        if (relay->stopped) break;
        if (ec == asio::error::eof || (!ec && n == 0)) {
            (void)co_await relay->channel->send_eof();
            co_return;
        }
        if (ec) break;
        if (!co_await relay->channel->write(std::string(buffer.data(), n))) break;
    }
    relay->stop();
}

// The socket's end, which stops the relay when it goes.
class RelayedStream final : public net::ByteStream {
  public:
    RelayedStream(net::ByteStreamPtr inner, std::shared_ptr<Relay> relay)
        : inner_(std::move(inner)), relay_(std::move(relay)) {}
    ~RelayedStream() override {
        inner_->close();
        stop_relay();
    }
    RelayedStream(const RelayedStream&) = delete;
    RelayedStream& operator=(const RelayedStream&) = delete;

    asio::awaitable<Result<std::size_t>> read_some(std::span<char> into) override {
        return inner_->read_some(into);
    }
    asio::awaitable<Status> write_all(std::string_view bytes) override { return inner_->write_all(bytes); }
    bool unusable() override { return inner_->unusable(); }
    void close() noexcept override {
        inner_->close();
        stop_relay();
    }
    asio::any_io_executor executor() override { return inner_->executor(); }
    // Only this end moves: the relay stays on the session's strand.
    void rebind(const asio::any_io_executor& executor) override { inner_->rebind(executor); }

  private:
    void stop_relay() noexcept {
        try {
            asio::post(relay_->strand, [relay = relay_] { relay->stop(); });
        } catch (...) {
            // The runtime is gone: nothing runs the relay any more.
        }
    }

    net::ByteStreamPtr inner_;
    std::shared_ptr<Relay> relay_;
};

}  // namespace

Result<net::ByteStreamPtr> relay_channel(asio::any_io_executor executor,
                                         std::unique_ptr<ssh::client::Channel> channel) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return make_error(Errc::io,
                          "The connection could not be made: " + std::string(std::strerror(errno)) + ".");
    ssh::UniqueFd ours(fds[1]);
    SessionStrand strand = channel->core()->strand();
    auto relay = std::make_shared<Relay>(std::move(strand), std::move(channel), fds[0]);
    QUORV_TRY(auto stream, net::adopt_stream_socket(executor, ours.release()));
    asio::co_spawn(relay->strand, channel_to_local(relay), asio::detached);
    asio::co_spawn(relay->strand, local_to_channel(relay), asio::detached);
    return net::ByteStreamPtr(std::make_unique<RelayedStream>(std::move(stream), std::move(relay)));
}

}  // namespace quorv::container

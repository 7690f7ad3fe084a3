/*
 * Opens engine streams over an SSH connection and works out socket paths on this machine.
 * open_stream makes sure the SSH client is live, opens a channel, starts the command if the source
 * is one, relays the channel and wraps it in a TransportStream that shares ownership of the
 * transport. The path functions are separate from that and build on each other: podman_socket_text
 * judges the text alone, and checked_podman_socket adds a look at the file system.
 */
#include "container/engine_transport.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "container/channel_relay.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::container {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kUnixScheme = "unix://";

// A relayed channel that holds its transport (and so the SSH connection) as long as it is open.
class TransportStream final : public net::ByteStream {
  public:
    TransportStream(net::ByteStreamPtr inner, std::shared_ptr<EngineTransport> transport)
        : inner_(std::move(inner)), transport_(std::move(transport)) {}
    ~TransportStream() override = default;
    TransportStream(const TransportStream&) = delete;
    TransportStream& operator=(const TransportStream&) = delete;

    // The calls go straight to the relayed stream; the wrapper adds nothing but the hold on the
    // transport.
    asio::awaitable<Result<std::size_t>> read_some(std::span<char> into) override {
        return inner_->read_some(into);
    }
    asio::awaitable<Status> write_all(std::string_view bytes) override { return inner_->write_all(bytes); }
    bool unusable() override { return inner_->unusable(); }
    void close() noexcept override { inner_->close(); }
    asio::any_io_executor executor() override { return inner_->executor(); }
    void rebind(const asio::any_io_executor& executor) override { inner_->rebind(executor); }

  private:
    net::ByteStreamPtr inner_;
    std::shared_ptr<EngineTransport> transport_;
};

Error transport_error(std::string text) {
    return make_error(Errc::io, std::move(text));
}

}  // namespace

EngineTransport::EngineTransport(std::shared_ptr<ssh::SharedConnection> connection, ChannelSource source,
                                 std::vector<std::shared_ptr<void>> held)
    : connection_(std::move(connection)), source_(std::move(source)), held_(std::move(held)) {
    // The connection may be null or of another kind; the cast then gives null and
    // session_executor_ stays empty.
    auto client =
        connection_ ? std::dynamic_pointer_cast<ssh::client::Client>(connection_->connection) : nullptr;
    // The executor beneath the strand is the connection loop itself, so a task placed there runs
    // on that loop without queueing in the session's strand.
    if (client && client->session_core())
        session_executor_ = client->session_core()->strand().get_inner_executor();
}

std::shared_ptr<EngineTransport> EngineTransport::make(std::shared_ptr<ssh::SharedConnection> connection,
                                                       ChannelSource source,
                                                       std::vector<std::shared_ptr<void>> held) {
    // open_stream calls shared_from_this, which throws for an object no shared_ptr owns, so
    // transports are to be made here and not with the public constructor directly.
    return std::make_shared<EngineTransport>(std::move(connection), std::move(source), std::move(held));
}

asio::awaitable<Result<net::ByteStreamPtr>> EngineTransport::open_stream() {
    // Keeps the transport alive while this coroutine waits for the server, even if its other
    // owners let go meanwhile.
    auto self = shared_from_this();
    std::unique_ptr<ssh::client::Channel> channel;
    {
        // No lock of the connection: the open waits for the server beside the connection's other
        // channels, commands and listings.
        auto client = std::dynamic_pointer_cast<ssh::client::Client>(connection_->connection);
        // Checked for each new stream, as the connection may have ended since the last one. A
        // connection that is no SSH client of this program gets the same text.
        if (!client || client->is_closed())
            co_return transport_error("Could not open an SSH channel: the connection is closed");
        Result<std::unique_ptr<ssh::client::Channel>> opened = make_error("");
        if (source_.kind == ChannelSource::Kind::socket)
            opened = co_await client->open_direct_streamlocal(source_.text);
        else
            opened = co_await client->open_session();
        if (!opened) co_return transport_error("Could not open an SSH channel: " + opened.message());
        channel = std::move(*opened);
    }
    // A stream-local channel carries the socket's bytes once it is open; a session channel carries
    // nothing until its command has been started.
    if (source_.kind == ChannelSource::Kind::exec) {
        if (auto st = co_await channel->request_exec(source_.text); !st)
            co_return transport_error("Could not run " + source_.text + ": " + st.message());
    }
    auto stream = relay_channel(co_await asio::this_coro::executor, std::move(channel));
    if (!stream) co_return transport_error("The engine did not answer: " + stream.message());
    // The hold taken at the top passes to the stream, so the transport lives at least until the
    // stream is destroyed.
    co_return net::ByteStreamPtr(std::make_unique<TransportStream>(std::move(*stream), std::move(self)));
}

Result<std::string> local_docker_socket(const std::optional<std::string>& docker_host) {
    if (!docker_host || docker_host->empty()) return std::string("/var/run/docker.sock");
    if (docker_host->starts_with(kUnixScheme) && docker_host->size() > kUnixScheme.size())
        return docker_host->substr(kUnixScheme.size());
    return make_error(
        Errc::invalid_argument,
        "Docker at " + *docker_host + " cannot be reached: only unix:// addresses are supported.");
}

Result<std::string> local_podman_socket(std::string_view address) {
    if (address.starts_with(kUnixScheme) && address.size() > kUnixScheme.size())
        return std::string(address.substr(kUnixScheme.size()));
    return make_error(
        Errc::invalid_argument,
        "Podman at " + std::string(address) + " cannot be reached: only unix:// addresses are supported.");
}

std::string suggested_podman_socket(const std::optional<std::string>& container_host,
                                    const std::optional<std::string>& runtime_dir, bool root) {
    if (container_host) {
        if (auto path = local_podman_socket(*container_host); path && podman_socket_text(*path)) return *path;
    }
    if (!root && runtime_dir && runtime_dir->starts_with('/')) {
        // Trailing slashes go, so "/run/user/1000/" gives "/run/user/1000/podman/podman.sock". The
        // loop stops at one character, so a lone "/" is emptied separately and gives
        // "/podman/podman.sock" without a double slash.
        std::string dir = *runtime_dir;
        while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
        if (dir == "/") dir.clear();
        // `dir` may be empty by now, which podman_socket_text would refuse; with the slash before
        // it, only control characters can fail the test.
        if (podman_socket_text("/" + dir)) return dir + "/podman/podman.sock";
    }
    // Offered without looking whether it exists.
    return "/run/podman/podman.sock";
}

Result<std::string> podman_socket_text(std::string_view path) {
    // Also false for an empty path.
    bool plain = path.starts_with('/');
    // The cast matters where char is signed: the bytes of a UTF-8 name would be negative there,
    // count as below 0x20 and get the path refused.
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) plain = false;
    if (!plain)
        return make_error(Errc::invalid_argument,
                          "The Podman socket \"" + std::string(path) +
                              "\" is not an absolute path; give one that starts with /.");
    return std::string(path);
}

Result<std::string> checked_podman_socket(std::string_view path) {
    // Control characters are refused first, and NUL is one of them, so stat sees the whole text
    // and not a part cut off at a NUL.
    QUORV_TRY(std::string text, podman_socket_text(path));
    struct stat facts {};
    // stat follows symbolic links, so a link to a socket passes as well.
    if (::stat(text.c_str(), &facts) != 0) {
        // ENOTDIR means that a part of the path before its end is not a folder, so nothing can
        // exist there either. Other failures, such as a folder that may not be searched, get the
        // system's own words.
        if (errno == ENOENT || errno == ENOTDIR)
            return make_error(Errc::not_found,
                              "The Podman socket \"" + text + "\" does not exist on this computer.");
        return make_error(Errc::io, "The Podman socket \"" + text + "\" cannot be looked at: " +
                                        std::error_code(errno, std::generic_category()).message() + ".");
    }
    if (!S_ISSOCK(facts.st_mode))
        return make_error(
            Errc::invalid_argument,
            "The Podman socket \"" + text + "\" is not a socket; give the path of Podman's API socket.");
    return text;
}

}  // namespace quorv::container

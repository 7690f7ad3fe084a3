#include "ssh/client/channel.hpp"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "runtime/use_tuple.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/channel_state.hpp"

namespace quorv::ssh::client {

namespace asio = boost::asio;

namespace {

// How long a write into a shut window waits before it tries again without news of the server.
constexpr auto kWindowLookAgain = std::chrono::seconds(1);

Error channel_error(std::string text) {
    return SshError::channel_error(std::move(text)).to_error();
}

// The channel's callbacks record what arrived, in order. Output is left in libssh's buffers (the
// data callback consumes nothing), so the window opens again only as the output is taken.
int on_data(ssh_session, ssh_channel, void*, uint32_t buffered, int is_stderr, void* userdata) {
    auto& st = *static_cast<ChannelState*>(userdata);
    const std::size_t lane = is_stderr != 0 ? 1 : 0;
    // libssh hands over everything buffered on the stream: what was taken plus that is the total.
    const std::uint64_t total = st.taken[lane] + buffered;
    if (total <= st.arrived[lane]) return 0;
    st.arrived[lane] = total;
    const auto kind = lane == 1 ? ChannelMessage::Kind::ExtendedData : ChannelMessage::Kind::Data;
    if (!st.arrivals.empty() && st.arrivals.back().kind == kind)
        st.arrivals.back().upto = total;
    else
        st.arrivals.push_back(Arrival{kind, total, 0, {}});
    return 0;
}

void on_eof(ssh_session, ssh_channel, void* userdata) {
    static_cast<ChannelState*>(userdata)->arrivals.push_back(Arrival{ChannelMessage::Kind::Eof, 0, 0, {}});
}

void on_close(ssh_session, ssh_channel, void* userdata) {
    static_cast<ChannelState*>(userdata)->remote_closed = true;
}

void on_exit_status(ssh_session, ssh_channel, int status, void* userdata) {
    auto& st = *static_cast<ChannelState*>(userdata);
    st.exit_status = status;
    st.arrivals.push_back(
        Arrival{ChannelMessage::Kind::ExitStatus, 0, static_cast<std::uint32_t>(status), {}});
}

void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*,
                    void* userdata) {
    auto& st = *static_cast<ChannelState*>(userdata);
    st.exit_signal = true;
    Arrival a{ChannelMessage::Kind::ExitSignal, 0, 0, {}};
    // A name of the protocol's form ("KILL", "name@domain"); whatever else the server sends is left
    // out, and the name is kept short.
    if (signal != nullptr) {
        for (const char* c = signal; *c != '\0' && a.signal.size() < 32; ++c) {
            const bool word = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                              (*c >= '0' && *c <= '9') || *c == '-' || *c == '_' || *c == '.' || *c == '@';
            if (word) a.signal += *c;
        }
    }
    st.arrivals.push_back(std::move(a));
}

// Forgets output arrivals that plain reads have consumed.
void forget_read(ChannelState& st) {
    std::erase_if(st.arrivals, [&](const Arrival& a) {
        if (a.kind == ChannelMessage::Kind::Data) return a.upto <= st.delivered[0];
        if (a.kind == ChannelMessage::Kind::ExtendedData) return a.upto <= st.delivered[1];
        return false;
    });
}

// Closes and frees the channel once. On the strand only.
void release(SessionCore& core, ChannelState& state) {
    if (state.channel == nullptr) return;
    core.call([&] {
        ssh_remove_channel_callbacks(state.channel, &state.callbacks);
        const bool open = !core.closed() && ssh_channel_is_open(state.channel);
        // A command given up on: OpenSSH's server signals the session's whole process group, so
        // what the command started ends with it instead of running on at the host.
        if (open && state.end_command_on_release.load() && !state.exit_status && !state.exit_signal &&
            !state.remote_closed)
            ssh_channel_request_send_signal(state.channel, "TERM");
        if (open) ssh_channel_close(state.channel);
        ssh_channel_free(state.channel);
        return 0;
    });
    state.channel = nullptr;
    state.closed = true;
    core.wake();
}

asio::awaitable<Result<std::size_t>> read_impl(std::shared_ptr<SessionCore> core,
                                               std::shared_ptr<ChannelState> st, std::span<char> buffer,
                                               bool err) {
    const std::size_t lane = err ? 1 : 0;
    for (;;) {
        if (st->held_bytes(lane) == 0 && st->arrived[lane] > st->taken[lane] && st->channel != nullptr &&
            !take_buffered(*core, *st))
            co_return channel_error(st->dropped ? std::string(kOutputDropped) : core->call([&] {
                return std::string(ssh_get_error(core->session()));
            }));
        if (st->held_bytes(lane) > 0) {
            std::string bytes = give_held(*st, lane, buffer.size());
            std::copy(bytes.begin(), bytes.end(), buffer.begin());
            forget_read(*st);
            core->send_queued();
            co_return bytes.size();
        }
        if (st->channel == nullptr) co_return channel_error("the channel is closed");
        // Nothing is buffered: the end, or no output yet (the pump reports arrivals).
        if (core->call([&] {
                return ssh_channel_is_eof(st->channel) != 0 || ssh_channel_is_closed(st->channel) != 0;
            }))
            co_return std::size_t{0};
        if (core->closed()) co_return std::size_t{0};
        co_await core->wait_progress();
    }
}

// Writes all of `data`, which the caller keeps until this ends.
asio::awaitable<Status> write_span(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> st,
                                   std::span<const char> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (st->channel == nullptr || core->closed()) co_return channel_error("the channel is closed");
        // Counted before the write: the flush may wait for the socket, and the server's window
        // adjustment or its close that the pump takes in meanwhile must end the wait below.
        const std::uint64_t seen = core->progress_count();
        int n = core->call([&] {
            return ssh_channel_write(st->channel, data.data() + done,
                                     static_cast<uint32_t>(data.size() - done));
        });
        if (n == SSH_ERROR)
            co_return channel_error(core->call([&] { return std::string(ssh_get_error(core->session())); }));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (!co_await core->flush()) co_return channel_error("the connection is closed");
            continue;
        }
        // The server's window is shut: the wait ends with its next packet, and the write is tried
        // again at least every second all the same.
        if (!co_await core->flush_and_wait(std::chrono::steady_clock::now() + kWindowLookAgain, seen))
            co_return channel_error("the connection is closed");
    }
    co_return ok_status();
}

asio::awaitable<Status> write_impl(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> st,
                                   std::string data) {
    co_return co_await write_span(std::move(core), std::move(st), std::span<const char>(data));
}

enum class Request { eof, exec };

asio::awaitable<Status> simple_request(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> st,
                                       Request request, std::string command) {
    // One request of the channel in flight at a time (libssh would answer the next with the
    // reply to the first).
    auto turn = co_await st->requests.lock();
    if (st->channel == nullptr) co_return channel_error("the channel is closed");
    int rc = co_await core->retry(
        [&] {
            return request == Request::eof ? ssh_channel_send_eof(st->channel)
                                           : ssh_channel_request_exec(st->channel, command.c_str());
        },
        SSH_AGAIN, SSH_ERROR);
    if (rc != SSH_OK) {
        std::string detail = core->call([&] { return std::string(ssh_get_error(core->session())); });
        std::string what = request == Request::eof ? "could not send end of file"
                                                   : "the server refused to start the command";
        co_return channel_error(what + (detail.empty() ? "" : ": " + detail));
    }
    if (!co_await core->flush()) co_return channel_error("the connection is closed");
    co_return ok_status();
}

asio::awaitable<std::optional<int>> exit_status_impl(std::shared_ptr<SessionCore> core,
                                                     std::shared_ptr<ChannelState> st) {
    for (;;) {
        if (st->exit_status) co_return st->exit_status;
        if (st->channel == nullptr || core->closed()) co_return std::nullopt;
        if (core->call([&] { return ssh_channel_is_closed(st->channel) != 0; })) co_return st->exit_status;
        co_await core->wait_progress();
    }
}

}  // namespace

namespace {

// libssh 0.10 frees a stream's whole buffer when it cannot grow it (past its 256 MiB cap, which a
// server that ignores the window can reach) and leaves the channel without one: a read or poll of
// that stream would dereference null. It says so only through the session's error.
bool output_dropped(SessionCore& core) {
    return core.call([&] {
        return ssh_get_error_code(core.session()) == SSH_FATAL &&
               std::string_view(ssh_get_error(core.session())).starts_with("channel_default_bufferize");
    });
}

}  // namespace

namespace {

// The channel can still be read; false, once and for good, when libssh dropped its output.
bool readable(SessionCore& core, ChannelState& st) {
    if (st.dropped) return false;
    if (output_dropped(core)) {
        // Nothing of the channel can be read safely any more: it ends here.
        st.dropped = true;
        st.remote_closed = true;
        core.log(LogLevel::error, kOutputDropped);
        return false;
    }
    return true;
}

// Reads the `size` bytes of `lane` that libssh holds into `into`; how many it got.
std::size_t read_from_library(SessionCore& core, ChannelState& st, std::size_t lane, char* into,
                              std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        // libssh has all of it buffered: this neither waits nor handles packets.
        const int n = core.call([&] {
            return ssh_channel_read_nonblocking(st.channel, into + got, static_cast<uint32_t>(size - got),
                                                static_cast<int>(lane));
        });
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    st.taken[lane] += got;
    return got;
}

}  // namespace

bool take_buffered(SessionCore& core, ChannelState& st) {
    if (!readable(core, st)) return false;
    for (std::size_t lane = 0; lane < 2; ++lane) {
        const std::uint64_t waiting = st.arrived[lane] - st.taken[lane];
        if (waiting == 0 || st.channel == nullptr) continue;
        std::string& held = st.held[lane];
        if (st.held_from[lane] == held.size()) {
            held.clear();
            st.held_from[lane] = 0;
        }
        const std::size_t start = held.size();
        held.resize(start + waiting);
        const std::size_t got = read_from_library(core, st, lane, held.data() + start, waiting);
        held.resize(start + got);
        if (got < waiting) return false;
    }
    return true;
}

std::optional<std::span<const char>> take_data_into(SessionCore& core, ChannelState& st, DataBuffer& buffer) {
    if (!readable(core, st)) return std::nullopt;
    // The extended data goes first, read into the same room and passed over.
    const std::uint64_t extended = st.arrived[1] - st.taken[1];
    if (extended > 0 && st.channel != nullptr &&
        read_from_library(core, st, 1, buffer.room(extended), extended) < extended)
        return std::nullopt;
    st.held[1].clear();
    st.held_from[1] = 0;
    st.delivered[1] = st.taken[1];

    const std::size_t kept = st.held_bytes(0);
    const std::uint64_t waiting = st.channel != nullptr ? st.arrived[0] - st.taken[0] : 0;
    char* room = buffer.room(kept + waiting);
    std::copy_n(st.held[0].data() + st.held_from[0], kept, room);
    st.held[0].clear();
    st.held_from[0] = 0;
    const std::size_t got = waiting > 0 ? read_from_library(core, st, 0, room + kept, waiting) : 0;
    st.delivered[0] = st.taken[0];
    if (got < waiting) return std::nullopt;
    return buffer.bytes(kept + got);
}

char* DataBuffer::room(std::size_t size) {
    // Grown in steps of this much; a room far larger than what is asked for now (a burst of a server
    // that ignored the window) is given back.
    constexpr std::size_t kStep = 64 * 1024;
    constexpr std::size_t kKept = 4 * 1024 * 1024;
    if (size > capacity_ || (capacity_ > kKept && size <= capacity_ / 4)) {
        const std::size_t capacity = std::max<std::size_t>((size + kStep - 1) / kStep * kStep, kStep);
        bytes_.reset();
        bytes_ = std::make_unique_for_overwrite<char[]>(capacity);
        capacity_ = capacity;
    }
    return bytes_.get();
}

std::string give_held(ChannelState& st, std::size_t lane, std::size_t max_bytes) {
    std::string& held = st.held[lane];
    std::size_t& from = st.held_from[lane];
    const std::size_t n = std::min<std::size_t>(held.size() - from, max_bytes);
    std::string out;
    if (from == 0 && n == held.size()) {
        out = std::move(held);
        held.clear();
    } else {
        out.assign(held, from, n);
        from += n;
        if (from == held.size()) {
            held.clear();
            from = 0;
        }
    }
    st.delivered[lane] += n;
    return out;
}

ChannelState::ChannelState(ssh_channel c) : channel(c) {}

std::shared_ptr<ChannelState> make_channel_state(SessionCore& core) {
    ssh_channel c = core.call([&] { return ssh_channel_new(core.session()); });
    return adopt_channel_state(core, c);
}

std::shared_ptr<ChannelState> adopt_channel_state(SessionCore& core, ssh_channel c) {
    if (c == nullptr) return nullptr;
    auto state = std::make_shared<ChannelState>(c);
    ssh_callbacks_init(&state->callbacks);
    state->callbacks.userdata = state.get();
    state->callbacks.channel_data_function = &on_data;
    state->callbacks.channel_eof_function = &on_eof;
    state->callbacks.channel_close_function = &on_close;
    state->callbacks.channel_exit_status_function = &on_exit_status;
    state->callbacks.channel_exit_signal_function = &on_exit_signal;
    core.call([&] { return ssh_set_channel_callbacks(c, &state->callbacks); });
    return state;
}

Channel::Channel(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> state)
    : core_(std::move(core)), state_(std::move(state)) {}

Channel::~Channel() {
    if (!core_ || !state_) return;
    try {
        asio::post(core_->strand(), [core = core_, state = state_] { release(*core, *state); });
    } catch (...) {
        // The runtime is gone: the session and its channels go with the core.
    }
}

asio::awaitable<Result<std::size_t>> Channel::read(std::span<char> buffer, bool stderr_stream) {
    auto task = read_impl(core_, state_, buffer, stderr_stream);
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Status> Channel::write(std::string data) {
    auto task = write_impl(core_, state_, std::move(data));
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Status> Channel::write_from(std::span<const char> data) {
    // On the strand (the relays run there) the write runs in place: no task of its own.
    if (core_->strand().running_in_this_thread()) co_return co_await write_span(core_, state_, data);
    co_return co_await on_strand(core_, write_span(core_, state_, data));
}

asio::awaitable<Status> Channel::send_eof() {
    auto task = simple_request(core_, state_, Request::eof, std::string());
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Status> Channel::exec(std::string command) {
    auto task = simple_request(core_, state_, Request::exec, std::move(command));
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<std::optional<int>> Channel::exit_status() {
    auto task = exit_status_impl(core_, state_);
    co_return co_await on_strand(core_, std::move(task));
}

namespace {
asio::awaitable<void> close_impl(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> state) {
    release(*core, *state);
    co_return;
}
}  // namespace

bool Channel::connection_closed() const {
    return !core_ || core_->closed();
}

void Channel::end_command_on_release() {
    if (state_) state_->end_command_on_release.store(true);
}

asio::awaitable<void> Channel::close() {
    auto task = close_impl(core_, state_);
    co_await on_strand(core_, std::move(task));
}

// ---- relays -------------------------------------------------------------------------------

namespace {

// The relays' ends are sockets (socketpairs, or the connection's TCP socket): asio writes sockets
// with MSG_NOSIGNAL, so a peer that has gone is an EPIPE error, never a SIGPIPE for the process.
using RelaySocket = asio::generic::stream_protocol::socket;

RelaySocket adopt_socket(const asio::strand<asio::any_io_executor>& strand, int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int family =
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? address.ss_family : AF_UNIX;
    return RelaySocket(strand, asio::generic::stream_protocol(family, 0), fd);
}

// Both ends of a relay; a stopper in the transport's keep-alive ends it when dropped.
struct ChannelRelay {
    std::shared_ptr<SessionCore> core;
    std::unique_ptr<Channel> channel;
    RelaySocket local;
    bool stopped = false;

    ChannelRelay(std::shared_ptr<SessionCore> c, std::unique_ptr<Channel> ch, int fd)
        : core(std::move(c)), channel(std::move(ch)), local(adopt_socket(core->strand(), fd)) {}

    void stop() {
        if (stopped) return;
        stopped = true;
        boost::system::error_code ignored;
        local.close(ignored);
        release(*core, *channel->state());
    }
};

asio::awaitable<void> channel_to_local(std::shared_ptr<ChannelRelay> relay) {
    std::array<char, 32 * 1024> buffer{};
    while (!relay->stopped) {
        auto n = co_await read_impl(relay->core, relay->channel->state(), buffer, false);
        if (!n || *n == 0 || relay->stopped) break;
        auto [ec, written] =
            co_await asio::async_write(relay->local, asio::buffer(buffer.data(), *n), runtime::kUseTuple);
        if (ec) break;
    }
    if (!relay->stopped) ::shutdown(relay->local.native_handle(), SHUT_WR);
}

asio::awaitable<void> local_to_channel(std::shared_ptr<ChannelRelay> relay) {
    std::array<char, 32 * 1024> buffer{};
    while (!relay->stopped) {
        auto [ec, n] = co_await relay->local.async_read_some(asio::buffer(buffer), runtime::kUseTuple);
        if (ec || n == 0 || relay->stopped) break;
        auto st = co_await write_span(relay->core, relay->channel->state(),
                                      std::span<const char>(buffer.data(), n));
        if (!st) break;
    }
    relay->stop();
}

// Ends a relay when the last holder of the transport lets go.
class Stopper {
  public:
    explicit Stopper(std::shared_ptr<ChannelRelay> relay) : relay_(std::move(relay)) {}
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;
    ~Stopper() {
        try {
            asio::post(relay_->core->strand(), [r = relay_] { r->stop(); });
        } catch (...) {
            // The runtime is gone: nothing runs the relay any more.
        }
    }

  private:
    std::shared_ptr<ChannelRelay> relay_;
};

struct SpliceRelay {
    RelaySocket remote;
    RelaySocket local;
    std::string surplus;
    bool stopped = false;
    SpliceRelay(const asio::strand<asio::any_io_executor>& strand, int remote_fd, int local_fd, std::string s)
        : remote(adopt_socket(strand, remote_fd)),
          local(adopt_socket(strand, local_fd)),
          surplus(std::move(s)) {}
    void stop() {
        stopped = true;
        boost::system::error_code ignored;
        remote.close(ignored);
        local.close(ignored);
    }
};

asio::awaitable<void> copy(std::shared_ptr<SpliceRelay> relay, RelaySocket& from, RelaySocket& to,
                           std::string prefix) {
    if (!prefix.empty()) {
        auto [ec, n] = co_await asio::async_write(to, asio::buffer(prefix), runtime::kUseTuple);
        if (ec) {
            relay->stop();
            co_return;
        }
    }
    std::array<char, 32 * 1024> buffer{};
    for (;;) {
        auto [ec, n] = co_await from.async_read_some(asio::buffer(buffer), runtime::kUseTuple);
        if (ec || n == 0) break;
        auto [wec, w] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), runtime::kUseTuple);
        if (wec) break;
    }
    relay->stop();
}

class SpliceStopper {
  public:
    SpliceStopper(asio::strand<asio::any_io_executor> strand, std::shared_ptr<SpliceRelay> relay)
        : strand_(std::move(strand)), relay_(std::move(relay)) {}
    SpliceStopper(const SpliceStopper&) = delete;
    SpliceStopper& operator=(const SpliceStopper&) = delete;
    ~SpliceStopper() {
        try {
            asio::post(strand_, [r = relay_] { r->stop(); });
        } catch (...) {
            // The runtime is gone: nothing runs the relay any more.
        }
    }

  private:
    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<SpliceRelay> relay_;
};

Result<std::pair<UniqueFd, UniqueFd>> socket_pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return SshError::connection_failed(std::string("socketpair: ") + std::strerror(errno)).to_error();
    return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

Result<Transport> channel_transport(std::unique_ptr<Channel> channel) {
    auto pair = socket_pair();
    if (!pair) return pair.error();
    auto core = channel->core();
    auto relay = std::make_shared<ChannelRelay>(core, std::move(channel), pair->first.release());
    asio::co_spawn(core->strand(), channel_to_local(relay), asio::detached);
    asio::co_spawn(core->strand(), local_to_channel(relay), asio::detached);
    Transport transport;
    transport.fd = std::move(pair->second);
    transport.keep_alive.push_back(std::make_shared<Stopper>(relay));
    return transport;
}

Result<Transport> splice_surplus(asio::any_io_executor executor, Transport transport) {
    auto pair = socket_pair();
    if (!pair) return pair.error();
    auto strand = asio::make_strand(executor);
    auto relay = std::make_shared<SpliceRelay>(strand, transport.fd.release(), pair->first.release(),
                                               std::move(transport.surplus));
    asio::co_spawn(strand, copy(relay, relay->remote, relay->local, std::move(relay->surplus)),
                   asio::detached);
    asio::co_spawn(strand, copy(relay, relay->local, relay->remote, {}), asio::detached);
    Transport out;
    out.fd = std::move(pair->second);
    out.keep_alive = std::move(transport.keep_alive);
    out.keep_alive.push_back(std::make_shared<SpliceStopper>(strand, relay));
    return out;
}

}  // namespace quorv::ssh::client

// Channel requests. libssh 0.10 sends most of them asking for a reply and, non-blocking, answers
// "try again" until the reply is in; one request per channel may be in flight. A refusal by the
// server is not reported: only a request that cannot be handed over fails, or one whose answer has
// not come by its deadline.
#include <chrono>
#include <functional>
#include <optional>

#include "ssh/client/channel.hpp"
#include "ssh/client/channel_state.hpp"
#include "ssh/client/client_errors.hpp"

namespace quorv::ssh::client {

namespace asio = boost::asio;

namespace {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Why a request cannot go out on the channel now, if it cannot. On the strand.
std::optional<std::string> unreachable(SessionCore& core, ChannelState& st) {
    if (core.closed()) return "the connection is closed";
    if (st.channel == nullptr || st.closed || st.remote_closed) return "the channel is closed";
    // libssh would hand the late answer to the next request.
    if (st.request_given_up) return "an earlier request of the channel was not answered";
    if (core.call([&] { return ssh_channel_is_open(st.channel) == 0; })) return "the channel is closed";
    return std::nullopt;
}

using Sender = std::function<int(ssh_channel)>;

asio::awaitable<Status> send_request(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> st,
                                     Sender send, Deadline deadline) {
    auto turn = co_await st->requests.lock();
    if (auto why = unreachable(*core, *st)) co_return make_error(Errc::unavailable, *why);
    for (;;) {
        // libssh keeps the request it sent; calling again with the same arguments collects the reply.
        const std::uint64_t seen = core->progress_count();
        int rc = core->call([&] { return send(st->channel); });
        if (rc == SSH_OK) break;
        if (rc == SSH_ERROR) {
            // The server's refusal: the session goes on as the server decided.
            if (core->call([&] { return ssh_get_error_code(core->session()); }) == SSH_REQUEST_DENIED) break;
            if (core->closed()) co_return make_error(Errc::unavailable, "the connection is closed");
            co_return make_error(Errc::unavailable, library_error(*core));
        }
        if (auto why = unreachable(*core, *st)) co_return make_error(Errc::unavailable, *why);
        if (!deadline) {
            if (!co_await core->flush()) co_return make_error(Errc::unavailable, "the connection is closed");
            co_await core->wait_progress();
            continue;
        }
        if (std::chrono::steady_clock::now() >= *deadline) {
            st->request_given_up = true;
            co_return make_error(Errc::timeout, "the server did not answer the request in time");
        }
        if (!co_await core->flush_and_wait(*deadline, seen))
            co_return make_error(Errc::unavailable, "the connection is closed");
    }
    if (!co_await core->flush()) co_return make_error(Errc::unavailable, "the connection is closed");
    co_return ok_status();
}

asio::awaitable<Status> request(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> st,
                                Sender send, Deadline deadline = std::nullopt) {
    auto task = send_request(core, st, std::move(send), deadline);
    co_return co_await on_strand(core, std::move(task));
}

int as_int(std::uint32_t v) {
    return static_cast<int>(std::min<std::uint32_t>(v, INT32_MAX));
}

}  // namespace

asio::awaitable<Status> Channel::request_pty(std::string term, std::uint32_t cols, std::uint32_t rows,
                                             Deadline deadline) {
    // libssh sends pixel sizes 0 and a terminal-mode list that holds only its end mark.
    Sender send = [term = std::move(term), cols, rows](ssh_channel c) {
        return ssh_channel_request_pty_size(c, term.c_str(), as_int(cols), as_int(rows));
    };
    auto task = request(core_, state_, std::move(send), deadline);
    co_return co_await std::move(task);
}

asio::awaitable<Status> Channel::request_env(std::string name, std::string value) {
    Sender send = [name = std::move(name), value = std::move(value)](ssh_channel c) {
        return ssh_channel_request_env(c, name.c_str(), value.c_str());
    };
    auto task = request(core_, state_, std::move(send));
    co_return co_await std::move(task);
}

asio::awaitable<Status> Channel::request_agent_forwarding() {
    Sender send = [](ssh_channel c) { return ssh_channel_request_auth_agent(c); };
    auto task = request(core_, state_, std::move(send));
    co_return co_await std::move(task);
}

asio::awaitable<Status> Channel::request_x11(bool single_connection, std::string protocol,
                                             std::string cookie_hex, std::uint32_t screen) {
    Sender send = [single_connection, protocol = std::move(protocol), cookie = std::move(cookie_hex),
                   screen](ssh_channel c) {
        return ssh_channel_request_x11(c, single_connection ? 1 : 0, protocol.c_str(), cookie.c_str(),
                                       as_int(screen));
    };
    auto task = request(core_, state_, std::move(send));
    co_return co_await std::move(task);
}

asio::awaitable<Status> Channel::request_shell() {
    Sender send = [](ssh_channel c) { return ssh_channel_request_shell(c); };
    auto task = request(core_, state_, std::move(send));
    co_return co_await std::move(task);
}

asio::awaitable<Status> Channel::request_subsystem(std::string name) {
    Sender send = [name = std::move(name)](ssh_channel c) {
        return ssh_channel_request_subsystem(c, name.c_str());
    };
    auto task = request(core_, state_, std::move(send));
    co_return co_await std::move(task);
}

asio::awaitable<Status> Channel::request_exec(std::string command, Deadline deadline) {
    Sender send = [command = std::move(command)](ssh_channel c) {
        return ssh_channel_request_exec(c, command.c_str());
    };
    auto task = request(core_, state_, std::move(send), deadline);
    co_return co_await std::move(task);
}

asio::awaitable<Status> Channel::change_window_size(std::uint32_t cols, std::uint32_t rows) {
    Sender send = [cols, rows](ssh_channel c) {
        return ssh_channel_change_pty_size(c, as_int(cols), as_int(rows));
    };
    auto task = request(core_, state_, std::move(send));
    co_return co_await std::move(task);
}

asio::awaitable<Status> Channel::send_break(std::uint32_t milliseconds) {
    Sender send = [milliseconds](ssh_channel c) { return ssh_channel_request_send_break(c, milliseconds); };
    auto task = request(core_, state_, std::move(send));
    co_return co_await std::move(task);
}

}  // namespace quorv::ssh::client

// The SSH agent protocol over a Unix socket: one request, one answer, both length-prefixed.
#include "ssh/agent/agent_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::agent {

namespace wire = ssh::knownhosts;

namespace {

// An answer longer than this is not an agent's (OpenSSH's agent caps messages at 256 KiB).
constexpr std::uint32_t kMaxAnswer = 256 * 1024;

// The error kind for socket trouble and unusable answers; sign() and add_identity() report a
// refusal as Errc::refused instead, so callers can tell the two apart.
Error agent_error(std::string text) {
    return make_error(Errc::io, std::move(text));
}

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false when the time ran out or the wait failed.
Status wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The time left is worked out anew on each pass, so interrupted or partial waits do not
        // extend the deadline. A rest below one millisecond counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return agent_error("the SSH agent did not answer in time");
        pollfd p{fd, events, 0};
        // One poll lasts at most a minute, which keeps the value within an int: with 90 seconds
        // left it waits 60, then 30.
        int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        // An error or hang-up on the socket also ends the wait here; the send or receive that
        // follows then reports it.
        if (rc > 0) return ok_status();
        if (rc < 0 && errno != EINTR)
            return agent_error(std::string("waiting for the SSH agent failed: ") + std::strerror(errno));
    }
}

// Sends first and waits only when the socket is full, so the deadline is checked only then.
// Partial sends continue from `done`.
Status write_all(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to an agent that has gone would raise SIGPIPE, which by
        // default ends the process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (auto st = wait_for(fd, POLLOUT, deadline); !st) return st;
            continue;
        }
        return agent_error(std::string("writing to the SSH agent failed: ") + std::strerror(errno));
    }
    return ok_status();
}

Status read_all(int fd, std::uint8_t* out, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // Zero bytes means the agent closed its end; as `size` bytes were expected, this is an
        // error even between messages.
        if (n == 0) return agent_error("the SSH agent closed the connection");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto st = wait_for(fd, POLLIN, deadline); !st) return st;
            continue;
        }
        return agent_error(std::string("reading from the SSH agent failed: ") + std::strerror(errno));
    }
    return ok_status();
}

// Puts the body's length in front, not counting the four length bytes: a one-byte body becomes 00
// 00 00 01 and that byte, five in all.
std::vector<std::uint8_t> framed(std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 4);
    wire::put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

// Picks the agent's socket: "none" turns the agent off, "$NAME" reads the variable NAME, and other
// text is returned unchanged as a path, including a lone "$". An absent or empty option, like the
// literal SSH_AUTH_SOCK, falls back to that variable. An unset or empty variable gives no agent.
std::optional<std::string> agent_socket_path(
    const std::optional<std::string>& identity_agent,
    const std::function<std::optional<std::string>(const std::string&)>& getenv) {
    std::string variable = "SSH_AUTH_SOCK";
    if (identity_agent && !identity_agent->empty()) {
        const std::string& value = *identity_agent;
        if (value == "none") return std::nullopt;
        if (value == "SSH_AUTH_SOCK") {
            // the environment's agent, as without the option
        } else if (value.front() == '$' && value.size() > 1) {
            variable = value.substr(1);
        } else {
            return value;
        }
    }
    auto path = getenv(variable);
    if (!path || path->empty()) return std::nullopt;
    return path;
}

// `private_key` must already hold all that precedes the comment in the message. The constraints
// have to come last, each as a type byte with its value, if it has one.
std::vector<std::uint8_t> add_identity_request(std::span<const std::uint8_t> private_key,
                                               const AddConstraints& constraints) {
    // A lifetime of zero still counts as a constraint, because only its presence is tested.
    bool constrained = constraints.lifetime_seconds.has_value() || constraints.confirm;
    std::vector<std::uint8_t> body;
    // The additions come to at most 11 bytes: 1 for the type, 4 for the comment, 5 for the
    // lifetime and 1 for confirmation. The buffer therefore never grows, which would leave a copy
    // of the key in freed memory.
    body.reserve(private_key.size() + 16);
    body.push_back(constrained ? kAddIdConstrained : kAddIdentity);
    body.insert(body.end(), private_key.begin(), private_key.end());
    wire::put_u32(body, 0);  // the comment: always empty
    if (constraints.lifetime_seconds) {
        body.push_back(kConstrainLifetime);
        wire::put_u32(body, *constraints.lifetime_seconds);
    }
    if (constraints.confirm) body.push_back(kConstrainConfirm);
    auto out = framed(body);
    std::fill(body.begin(), body.end(), std::uint8_t{0});
    return out;
}

Result<AgentClient> AgentClient::connect(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the field is refused too, since the closing zero byte needs room; that
    // byte comes from the zeroed `address`.
    if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path))
        return agent_error("the SSH agent's socket path is not usable: " + socket_path);
    std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
    // Non-blocking from the start: the caller may be a connection's task, and a stalled agent
    // whose accept queue is full answers EAGAIN instead of holding the thread.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return agent_error(std::string("cannot open a socket for the SSH agent: ") + std::strerror(errno));
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return agent_error("cannot connect to the SSH agent at " + socket_path + ": " + std::strerror(errno));
    return AgentClient(std::move(fd));
}

Result<std::vector<std::uint8_t>> AgentClient::exchange(std::span<const std::uint8_t> request,
                                                        std::chrono::milliseconds limit) {
    // Answers carry no request number, so a request and its answer must not mix with another
    // caller's. Time spent waiting for the turn is not counted against `limit`.
    std::lock_guard lock(*turn_);
    return exchange_locked(request, limit);
}

// One deadline covers sending, the length and the answer. Any failure closes the socket, because
// the place in the stream is then unknown and a late answer could be taken for the next request's.
// Later calls fail at once; nothing here reconnects.
Result<std::vector<std::uint8_t>> AgentClient::exchange_locked(std::span<const std::uint8_t> request,
                                                               std::chrono::milliseconds limit) {
    if (!fd_) return agent_error("the SSH agent connection is closed");
    auto deadline = Clock::now() + limit;
    if (auto st = write_all(fd_.get(), request, deadline); !st) {
        fd_.reset();
        return st.error();
    }
    std::uint8_t length[4];
    if (auto st = read_all(fd_.get(), length, 4, deadline); !st) {
        fd_.reset();
        return st.error();
    }
    // The length is big-endian: 00 00 01 02 means 258 bytes.
    std::uint32_t size = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                         (std::uint32_t{length[2]} << 8) | std::uint32_t{length[3]};
    // Checked before the buffer is allocated, so a wild length cannot claim memory. Refusing zero
    // also guarantees that callers get at least the type byte.
    if (size == 0 || size > kMaxAnswer) {
        fd_.reset();
        return agent_error("the SSH agent sent an answer of " + std::to_string(size) + " bytes");
    }
    std::vector<std::uint8_t> answer(size);
    if (auto st = read_all(fd_.get(), answer.data(), size, deadline); !st) {
        fd_.reset();
        return st.error();
    }
    return answer;
}

Result<std::vector<AgentIdentity>> AgentClient::request_identities() {
    const std::uint8_t body[] = {kRequestIdentities};
    auto answer = exchange(framed(body), kRequestLimit);
    if (!answer) return answer.error();
    wire::WireReader reader(*answer);
    auto type = reader.u8();
    if (type == kAgentFailure) return agent_error("the SSH agent refused to list its keys");
    if (type != kIdentitiesAnswer)
        return agent_error("the SSH agent answered the key list with message " +
                           std::to_string(type.value_or(0)));
    auto count = reader.u32();
    if (!count) return agent_error("the SSH agent's key list is cut short");
    std::vector<AgentIdentity> identities;
    // The count is the agent's word, so nothing is reserved from it; a count larger than the data
    // fails at the first missing entry, and the whole list is dropped. A count of zero gives an
    // empty list, not an error.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto blob = reader.string();
        auto comment = blob ? reader.string() : std::nullopt;
        if (!blob || !comment) return agent_error("the SSH agent's key list is cut short");
        identities.push_back(
            AgentIdentity{{blob->begin(), blob->end()}, std::string(wire::as_text(*comment))});
    }
    return identities;
}

Result<std::vector<std::uint8_t>> AgentClient::sign(std::span<const std::uint8_t> key_blob,
                                                    std::span<const std::uint8_t> data, std::uint32_t flags) {
    std::vector<std::uint8_t> body{kSignRequest};
    wire::put_ssh_string(body, key_blob);
    wire::put_ssh_string(body, data);
    wire::put_u32(body, flags);
    auto answer = exchange(framed(body), kSignLimit);
    if (!answer) return answer.error();
    wire::WireReader reader(*answer);
    auto type = reader.u8();
    // A refusal is a complete answer, so the connection stays open and another key can be tried on
    // it.
    if (type == kAgentFailure)
        return make_error(Errc::refused, "the SSH agent refused to sign with this key");
    if (type != kSignResponse)
        return agent_error("the SSH agent answered the signing request with message " +
                           std::to_string(type.value_or(0)));
    auto signature = reader.string();
    if (!signature || signature->empty()) return agent_error("the SSH agent's signature is cut short");
    return std::vector<std::uint8_t>(signature->begin(), signature->end());
}

Status AgentClient::add_identity(std::span<const std::uint8_t> private_key,
                                 const AddConstraints& constraints) {
    auto request = add_identity_request(private_key, constraints);
    auto answer = exchange(request, kRequestLimit);
    // Done before the answer is examined, so the error return passes through it as well.
    std::fill(request.begin(), request.end(), std::uint8_t{0});
    if (!answer) return answer.error();
    // The first byte exists because exchange() rejects empty answers.
    if ((*answer)[0] == kAgentSuccess) return ok_status();
    return make_error(Errc::refused,
                      "the SSH agent answered " + std::to_string((*answer)[0]) + " instead of success");
}

}  // namespace quorv::ssh::agent

// The in-process agent's thread: reads one request at a time from libssh's end of the socket
// pair and answers it; a byte on the stop pipe ends the thread.
#include "ssh/agent/agent_shim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/thread_name.hpp"
#include "logging/log.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/agent/key_blob.hpp"
#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::agent {

namespace wire = ssh::knownhosts;

namespace {

constexpr std::string_view kTarget = "quorv_lib::ssh::client";
// libssh's requests are small; anything larger is not one of them.
constexpr std::uint32_t kMaxRequest = 256 * 1024;

enum class ReadEnd { done, stopped, failed };

// Reads exactly `size` bytes from `fd`, unless the stop pipe becomes readable first.
ReadEnd read_exact(int fd, int stop, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return ReadEnd::failed;
        }
        if (fds[1].revents != 0) return ReadEnd::stopped;
        if (fds[0].revents == 0) continue;
        ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return ReadEnd::failed;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return ReadEnd::failed;
        }
    }
    return ReadEnd::done;
}

bool write_exact(int fd, int stop, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (fds[1].revents != 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    wire::put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

Result<std::unique_ptr<AgentShim>> AgentShim::start(ExternalSigner& signer) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return make_error(Errc::io,
                          std::string("cannot start the in-process SSH agent: ") + std::strerror(errno));
    UniqueFd libssh_end(pair[0]);
    UniqueFd own_end(pair[1]);
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0)
        return make_error(Errc::io,
                          std::string("cannot start the in-process SSH agent: ") + std::strerror(errno));
    auto shim = std::make_unique<AgentShim>(Key{}, signer, std::move(libssh_end), std::move(own_end),
                                            UniqueFd(stop[0]), UniqueFd(stop[1]));
    shim->thread_ = std::thread([raw = shim.get()] { raw->serve(); });
    return shim;
}

AgentShim::AgentShim(Key, ExternalSigner& signer, UniqueFd libssh_end, UniqueFd own_end, UniqueFd stop_read,
                     UniqueFd stop_write)
    : signer_(signer),
      libssh_end_(std::move(libssh_end)),
      own_end_(std::move(own_end)),
      stop_read_(std::move(stop_read)),
      stop_write_(std::move(stop_write)) {}

AgentShim::~AgentShim() {
    const char byte = 1;
    ssize_t ignored = ::write(stop_write_.get(), &byte, 1);
    (void)ignored;
    if (thread_.joinable()) thread_.join();
}

std::string AgentShim::last_error() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

void AgentShim::serve() {
    set_thread_name("ssh-agent-shim");
    const int fd = own_end_.get();
    const int stop = stop_read_.get();
    const std::vector<std::uint8_t> blob = signer_.key_blob();
    for (;;) {
        std::uint8_t length[4];
        if (read_exact(fd, stop, length, 4) != ReadEnd::done) return;
        std::uint32_t size = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                             (std::uint32_t{length[2]} << 8) | std::uint32_t{length[3]};
        if (size == 0 || size > kMaxRequest) return;
        std::vector<std::uint8_t> request(size);
        if (read_exact(fd, stop, request.data(), size) != ReadEnd::done) return;

        std::vector<std::uint8_t> answer;
        wire::WireReader reader(request);
        auto type = reader.u8();
        if (type == kRequestIdentities) {
            answer.push_back(kIdentitiesAnswer);
            wire::put_u32(answer, 1);
            wire::put_ssh_string(answer, blob);
            wire::put_ssh_string(answer, signer_.comment());
        } else if (type == kSignRequest) {
            auto key = reader.string();
            auto data = key ? reader.string() : std::nullopt;
            auto flags = data ? reader.u32() : std::nullopt;
            if (!flags) {
                answer.push_back(kAgentFailure);
            } else if (!std::equal(key->begin(), key->end(), blob.begin(), blob.end())) {
                QLOG_WARN(kTarget, "In-process SSH agent: asked to sign with a key it does not hold");
                answer.push_back(kAgentFailure);
            } else {
                std::uint32_t asked = rsa_flags_for_request(blob, *data).value_or(*flags);
                auto signature = signer_.sign(*data, asked);
                if (signature) {
                    answer.push_back(kSignResponse);
                    wire::put_ssh_string(answer, *signature);
                    ++signatures_;
                } else {
                    {
                        std::lock_guard lock(error_mutex_);
                        last_error_ = signature.message();
                    }
                    answer.push_back(kAgentFailure);
                }
            }
        } else {
            answer.push_back(kAgentFailure);
        }
        if (!write_exact(fd, stop, framed(answer))) return;
    }
}

}  // namespace quorv::ssh::agent

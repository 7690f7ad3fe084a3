/*
 * Asks a server which security it picks by opening a separate TCP connection, sending one
 * Connection Request and reading one Connection Confirm. The helpers work on non-blocking sockets
 * and do their waiting in wait_for, which watches both the shared deadline and the stop signal. A
 * failure at any step gives an empty result, so the caller can tell "could not ask" from an actual
 * answer.
 */
#include "rdp/security_probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "rdp/gateway/x224.hpp"

namespace quorv::rdp {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSlice = std::chrono::milliseconds(100);  // how often a wait looks at the stop
constexpr std::size_t kMaxConfirm = 512;                 // a Connection Confirm is 11 or 19 bytes

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Waits for `events` on `fd` until `deadline` or the stop; false on either.
bool wait_for(int fd, short events, Clock::time_point deadline, const StopSignal& stop) {
    for (;;) {
        if (stop.raised()) return false;
        // The cast rounds down, so less than a millisecond left counts as expired instead of
        // spinning on polls with a zero timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        // With 250 ms left and nothing happening, the polls last about 100, 100 and 50 ms, so a
        // stop is noticed within roughly one slice.
        const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
        // Poll also reports errors and hang-ups here, so true means only that the next socket call
        // will not have to wait; that call finds out what happened.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

std::optional<int> connect_to(const RdpDestination& destination, Clock::time_point deadline,
                              const StopSignal& stop) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(destination.port.value_or(kDefaultRdpPort));
    if (::getaddrinfo(destination.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return std::nullopt;
    // Frees the address list on every return path below.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        Fd owned(fd);
        // A non-blocking connect normally reports EINPROGRESS, which means it is still under way;
        // other errors move on to the next address.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) continue;
        // The deadline is shared by all addresses, so once it has passed there is no time left to
        // try another.
        if (!wait_for(fd, POLLOUT, deadline, stop)) return std::nullopt;
        int error = 0;
        socklen_t size = sizeof(error);
        // A socket becomes writable when the connect fails as well; SO_ERROR tells the two apart.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) continue;
        // The local owner closes its descriptor on return, so the caller gets a duplicate of the
        // same connection, which it must close itself.
        return ::dup(fd);
    }
    return std::nullopt;
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes, Clock::time_point deadline,
               const StopSignal& stop) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!wait_for(fd, POLLOUT, deadline, stop)) return false;
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_exact(int fd, std::uint8_t* into, std::size_t size, Clock::time_point deadline,
                const StopSignal& stop) {
    std::size_t done = 0;
    while (done < size) {
        if (!wait_for(fd, POLLIN, deadline, stop)) return false;
        const ssize_t n = ::recv(fd, into + done, size - done, 0);
        // Zero means the server closed its side before the full count arrived; the partial data is
        // given up.
        if (n == 0) return false;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<OfferedSecurity> probe_offered_security(const RdpDestination& destination,
                                                      std::chrono::milliseconds limit,
                                                      const StopSignal& stop) {
    const auto deadline = Clock::now() + limit;
    const auto connected = connect_to(destination, deadline, stop);
    if (!connected) return std::nullopt;
    const Fd fd(*connected);
    gateway::ConnectionRequest request;
    // All three stronger protocols are offered, so a server that still selects kProtocolRdp has
    // accepted none of them.
    request.requested_protocols =
        gateway::kProtocolSsl | gateway::kProtocolHybrid | gateway::kProtocolHybridEx;
    if (!write_all(fd.get(), gateway::encode_connection_request(request), deadline, stop))
        return std::nullopt;
    // The TPKT header gives the confirm's length.
    std::vector<std::uint8_t> confirm(4);
    if (!read_exact(fd.get(), confirm.data(), 4, deadline, stop) || confirm[0] != 3) return std::nullopt;
    // The length is big-endian and counts the four header bytes: 0x00 0x13 gives 19, leaving 15 to
    // read.
    const std::size_t length = (static_cast<std::size_t>(confirm[2]) << 8) | confirm[3];
    // The lower bound keeps length - 4 from wrapping around; the upper one limits how much a
    // server can make this code allocate and read.
    if (length < 4 || length > kMaxConfirm) return std::nullopt;
    // Growing the buffer keeps the header in front, so the decoder gets the whole PDU.
    confirm.resize(length);
    if (!read_exact(fd.get(), confirm.data() + 4, length - 4, deadline, stop)) return std::nullopt;
    auto decoded = gateway::decode_connection_confirm(confirm);
    if (!decoded) return std::nullopt;
    // A decoded answer that is not a NegotiationResponse falls through to Other, as does a
    // response selecting another protocol.
    if (const auto* response = std::get_if<gateway::NegotiationResponse>(&*decoded);
        response && response->selected_protocol == gateway::kProtocolRdp)
        return OfferedSecurity::StandardRdpOnly;
    return OfferedSecurity::Other;
}

std::string standard_rdp_security_refusal(const RdpDestination& destination) {
    return "The server " + destination_text(destination) +
           " offers only standard RDP security, which Quorv does not allow: it does not prove the "
           "server's identity, and no saved-session setting turns it on. Let the server offer TLS "
           "(for xrdp: security_layer=negotiate or tls in xrdp.ini, with a certificate).";
}

}  // namespace quorv::rdp

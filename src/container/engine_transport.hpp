// The ways an engine API connection's byte stream is opened: a Unix socket on this machine
// (Docker's from DOCKER_HOST or its usual path, Podman's from the path it reports), or an SSH
// channel to a remote host (the stream of "docker system dial-stdio", or a direct stream-local
// channel to Podman's socket), relayed to a socket pair so the HTTP/1.1 client reads it like any
// socket. The HTTP client keeps the idle connections; a transport only opens new ones.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"
#include "net/byte_stream.hpp"
#include "ssh/base/live.hpp"

namespace quorv::container {

// Where a new connection's stream comes from on a remote host.
struct ChannelSource {
    enum class Kind {
        exec,    // a command whose standard input and output carry the API ("docker system dial-stdio")
        socket,  // a Unix-domain socket path on the remote host (Podman's API socket)
    };
    Kind kind = Kind::exec;
    std::string text;
};

inline constexpr std::string_view kDockerDialStdio = "docker system dial-stdio";

// One engine on a remote host: its SSH connection, where each stream comes from, and the
// connections the target runs through (held so that they stay open). Streams it opens hold the
// transport, so a connection lent to a request or taken over by an upgrade keeps the SSH
// connection alive.
class EngineTransport : public std::enable_shared_from_this<EngineTransport> {
  public:
    static std::shared_ptr<EngineTransport> make(std::shared_ptr<ssh::SharedConnection> connection,
                                                 ChannelSource source,
                                                 std::vector<std::shared_ptr<void>> held);

    // A new channel as a byte stream; no lock of the connection is taken (the open waits for the
    // server beside the connection's other channels).
    // Failures (kind io): "Could not open an SSH channel: {}", "Could not run {command}: {}" and
    // "The engine did not answer: {}" when the channel cannot be used as a stream.
    boost::asio::awaitable<Result<net::ByteStreamPtr>> open_stream();

    const ChannelSource& source() const { return source_; }
    // The connection loop the SSH session runs on, where a task reading a long answer over this
    // transport (a log) runs with the session, its relay and the answer's reads on one thread;
    // null when the connection is no SSH client of this program.
    const boost::asio::any_io_executor& session_executor() const { return session_executor_; }

    EngineTransport(std::shared_ptr<ssh::SharedConnection> connection, ChannelSource source,
                    std::vector<std::shared_ptr<void>> held);

  private:
    std::shared_ptr<ssh::SharedConnection> connection_;
    ChannelSource source_;
    std::vector<std::shared_ptr<void>> held_;
    boost::asio::any_io_executor session_executor_;
};

// The socket path of Docker on this machine: DOCKER_HOST when set and not empty (only unix://
// addresses; any other is refused with "Docker at {address} cannot be reached: only unix://
// addresses are supported."), else /var/run/docker.sock.
Result<std::string> local_docker_socket(const std::optional<std::string>& docker_host);

// The socket path of an address given for Podman on this machine: "unix://{path}" gives the path;
// any other address is refused with "Podman at {address} cannot be reached: only unix:// addresses
// are supported.".
Result<std::string> local_podman_socket(std::string_view address);

// The Podman socket on this machine offered for a new host: CONTAINER_HOST's path when it is a
// unix:// address, else, for a user other than root with XDG_RUNTIME_DIR set to an absolute path,
// "{XDG_RUNTIME_DIR}/podman/podman.sock" (the user's own service), else the system's
// /run/podman/podman.sock.
std::string suggested_podman_socket(const std::optional<std::string>& container_host,
                                    const std::optional<std::string>& runtime_dir, bool root);

// A socket path the user gave for Podman on this machine, held to being an absolute path without
// control characters: "The Podman socket \"{path}\" is not an absolute path; give one that starts
// with /." (kind invalid_argument).
Result<std::string> podman_socket_text(std::string_view path);

// podman_socket_text, and the path must name a Unix socket here: "The Podman socket \"{path}\"
// does not exist on this computer." or "The Podman socket \"{path}\" is not a socket; give the
// path of Podman's API socket."
Result<std::string> checked_podman_socket(std::string_view path);

}  // namespace quorv::container

// Finding an engine on a host and connecting to it: the engine's own command must answer there,
// the API connection is made (a Unix socket here, dial-stdio or Podman's socket over SSH), the
// API version is agreed with the engine, its version facts are read and compose is looked for.
// Also where Podman keeps its API socket, and the command line of a shell inside a container.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "container/engine_client.hpp"
#include "container/host_target.hpp"
#include "core/result.hpp"
#include "records/container_records.hpp"

namespace quorv::container {

// Which engine, and what it reports about itself (texts it leaves out are empty): the records the
// page gets.
using Engine = records::Engine;
using EngineInfo = records::EngineInfo;

// "docker" or "podman": the word in command lines and messages.
std::string_view engine_word(Engine engine);

// An engine ready for requests. The target's connections live in it (and its transport).
struct ConnectedEngine {
    std::shared_ptr<EngineClient> client;
    EngineInfo info;
    HostTarget target;
    Engine engine = Engine::docker;
};

// Host commands here wait at most this long.
inline constexpr std::uint64_t kProbeLimitSeconds = 30;

// Checks the engine on `target` with its version command, connects the API client, agrees the API
// version, reads the version facts and looks for compose. Failures are sentences for the user:
// the runner's own, "{engine} on this host failed: ...", Podman's socket texts, the address
// refusals of this machine, "The engine did not answer: {}" (first /version; the client's own
// "The engine did not answer within {total} s." alone when it reached its time limit) or the
// second /version's own text. A Podman socket chosen on this machine (the target's `podman_socket`)
// must be one (checked_podman_socket); the version is asked of it and the API connects to it.
boost::asio::awaitable<Result<ConnectedEngine>> open_container_engine(HostTarget target, Engine engine);

// Where Podman's API socket is on `target` ("podman info"), checked with "test -S" when it is a
// path. Failures: the runner's text, "podman info failed: ...", "Podman reports no API socket",
// "Podman's API socket ({path}) is not running. " and podman_socket_advice. On this computer a
// CONTAINER_HOST that is set and not empty is the answer, as for Podman's own client.
boost::asio::awaitable<Result<std::string>> podman_socket_path(const HostTarget& target);

// Where and how to start the socket at `path`: "On this computer: " or "On the server: ", then
// the unit of the user the socket belongs to: the system's, "systemctl enable --now podman.socket"
// for root's socket (/run/podman/…), with "sudo " before it unless this program runs as root on
// this computer; else the user's own, "systemctl --user enable --now podman.socket".
std::string podman_socket_advice(std::string_view path, bool this_computer);

// The line that opens an interactive shell in container `id` from a terminal on the engine's
// host: bash when the container has it, else sh.
std::string shell_command_line(Engine engine, std::string_view id);

}  // namespace quorv::container

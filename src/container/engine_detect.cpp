/*
 * Connecting goes in a fixed order: a host command shows that the engine's own program answers,
 * connect_client picks the way to the API, an unversioned /version settles the API version, a
 * versioned one reads the facts, and a last command looks for compose. The target is read by all
 * of these steps and moved into the ConnectedEngine at the end. A failing step ends the whole with
 * its error; only the compose check turns failure into a flag. podman_socket_path serves
 * connect_client for this machine and for SSH hosts alike.
 */
#include "container/engine_detect.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "container/host_command_ssh.hpp"
#include "ssh/base/shell_quote.hpp"
#include "text/utf8.hpp"

namespace quorv::container {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// The limit read_all gets for a version answer's body (1 MiB), error answers included.
constexpr std::size_t kVersionAnswerLimit = 1024 * 1024;

std::string not_answered(std::string_view text) {
    return "The engine did not answer: " + std::string(text);
}

// A missing member and one that is not a string both give an empty text, so callers test for empty
// alone and EngineInfo shows what the engine left out as empty.
std::string field(const json::object& object, std::string_view name) {
    const auto* value = object.if_contains(name);
    if (value == nullptr || !value->is_string()) return {};
    return std::string(value->as_string());
}

// GET /version (under the client's version unless `versioned` is false) as a JSON object.
asio::awaitable<Result<json::object>> version_answer(const EngineClient& client, bool versioned) {
    // One co_await per statement: GCC 12 destroys temporaries twice around one in a ?: expression.
    Result<net::Http1Response> response = make_error("");
    if (versioned)
        response = co_await client.send("GET", "/version");
    else
        response = co_await client.send_unversioned("GET", "/version");
    if (!response) co_return std::move(response).error();
    auto body = co_await response->body.read_all(kVersionAnswerLimit);
    if (!body) co_return std::move(body).error();
    // A parse error is kept and not returned yet: the status is judged first, because an error
    // answer may be plain text and its words should still reach the user.
    boost::system::error_code ec;
    auto value = json::parse(*body, ec);
    const bool success = response->status >= 200 && response->status < 300;
    if (!success) {
        // The trimmed body is the fallback. A status 400 with {"message":"bad"} ends in "400:
        // bad"; a body that is no JSON, or has no message text, is shown as it came.
        std::string message(text::trim_white_space(*body));
        if (!ec && value.is_object()) {
            if (auto text = field(value.as_object(), "message"); !text.empty()) message = text;
        }
        co_return make_error(Errc::io, "Docker responded with status code " +
                                           std::to_string(response->status) + ": " + message);
    }
    // The status is a success here. The second test is needed because an array or a number parses
    // without an error, and as_object would fail on it.
    if (ec || !value.is_object()) co_return make_error(Errc::io, "its version answer is not a JSON object");
    co_return std::move(value.as_object());
}

// Only reads `target`: its connection and held list are copied into the transport, so the caller
// can still use the target for the compose check and move it afterwards.
asio::awaitable<Result<std::shared_ptr<EngineClient>>> connect_client(const HostTarget& target,
                                                                      Engine engine) {
    if (target.is_local()) {
        if (engine == Engine::docker) {
            const char* docker_host = std::getenv("DOCKER_HOST");  // NOLINT(concurrency-mt-unsafe)
            // The null of an unset variable becomes nullopt, since a std::string cannot be made
            // from a null pointer. A variable set to nothing is passed on and treated as unset by
            // local_docker_socket.
            QUORV_CO_TRY(auto path, local_docker_socket(docker_host ? std::optional<std::string>(docker_host)
                                                                    : std::nullopt));
            co_return EngineClient::on_local_socket(std::move(path));
        }
        if (!target.podman_socket.empty()) {
            // Checked again after open_container_engine's own check, so a socket removed in
            // between still gets its own sentence.
            QUORV_CO_TRY(auto chosen, checked_podman_socket(target.podman_socket));
            co_return EngineClient::on_local_socket(std::move(chosen));
        }
        QUORV_CO_TRY(auto reported, co_await podman_socket_path(target));
        const std::string address = reported.starts_with('/') ? "unix://" + reported : reported;
        QUORV_CO_TRY(auto path, local_podman_socket(address));
        co_return EngineClient::on_local_socket(std::move(path));
    }
    ChannelSource source;
    if (engine == Engine::docker) {
        source = {ChannelSource::Kind::exec, std::string(kDockerDialStdio)};
    } else {
        // The channel names the socket's path: a reported "unix://" address gives its path, as here.
        QUORV_CO_TRY(auto reported, co_await podman_socket_path(target));
        std::string path = std::move(reported);
        if (!path.starts_with('/')) {
            QUORV_CO_TRY(path, local_podman_socket(path));
        }
        source = {ChannelSource::Kind::socket, std::move(path)};
    }
    co_return EngineClient::on_transport(
        EngineTransport::make(target.connection, std::move(source), target.held));
}

}  // namespace

std::string_view engine_word(Engine engine) {
    return engine == Engine::docker ? "docker" : "podman";
}

std::string podman_socket_advice(std::string_view path, bool this_computer) {
    // Podman reports the socket of the user it runs as: root's is the system's, /run/podman/, with
    // the system's unit; any other is a user's own, with the user's unit.
    const bool user_socket = !path.starts_with("/run/podman/");
    std::string command =
        user_socket ? "systemctl --user enable --now podman.socket" : "systemctl enable --now podman.socket";
    // The user id tells only about this process, so the system's unit on a server gets "sudo"
    // whoever runs this program. A path such as /run/user/1000/podman/podman.sock gets the --user
    // unit, which must not run under sudo.
    if (!user_socket && !(this_computer && ::geteuid() == 0)) command = "sudo " + command;
    return (this_computer ? "On this computer: " : "On the server: ") + command;
}

asio::awaitable<Result<std::string>> podman_socket_path(const HostTarget& target) {
    if (target.is_local()) {
        // As Podman's own client does: CONTAINER_HOST names the service to use.
        const char* container_host = std::getenv("CONTAINER_HOST");  // NOLINT(concurrency-mt-unsafe)
        // Returned without "podman info" or "test -S", and with any scheme; callers sort out the
        // address.
        if (container_host != nullptr && *container_host != '\0') co_return std::string(container_host);
    }
    QUORV_CO_TRY(auto info,
                 co_await run_host_command(target, "podman info --format '{{.Host.RemoteSocket.Path}}'",
                                           std::nullopt, kProbeLimitSeconds));
    if (info.exit_code != 0U) co_return make_error(Errc::io, command_failure_text(info, "podman info"));
    std::string path(text::trim_white_space(info.stdout_text));
    if (path.empty()) co_return make_error(Errc::not_found, "Podman reports no API socket");
    // An address with a scheme cannot be given to "test -S", which wants a path.
    if (!path.starts_with('/')) co_return path;
    // The path came from a command's output and goes into a shell line, so it is quoted. A
    // non-zero exit covers a missing file as well as one that is no socket.
    QUORV_CO_TRY(auto check, co_await run_host_command(target, "test -S " + ssh::shell_quote(path),
                                                       std::nullopt, kProbeLimitSeconds));
    if (check.exit_code != 0U)
        co_return make_error(Errc::not_found, "Podman's API socket (" + path + ") is not running. " +
                                                  podman_socket_advice(path, target.is_local()));
    co_return path;
}

asio::awaitable<Result<ConnectedEngine>> open_container_engine(HostTarget target, Engine engine) {
    const std::string word(engine_word(engine));
    // A Podman socket chosen on this machine is checked first, and the version is asked of the
    // service behind it.
    std::string probe_line = word + " version --format '{{.Server.Version}}'";
    if (target.is_local() && engine == Engine::podman && !target.podman_socket.empty()) {
        QUORV_CO_TRY(auto chosen, checked_podman_socket(target.podman_socket));
        probe_line = "podman --remote --url " + ssh::shell_quote("unix://" + chosen) +
                     " version --format '{{.Server.Version}}'";
    }
    QUORV_CO_TRY(auto probe, co_await run_host_command(target, probe_line, std::nullopt, kProbeLimitSeconds));
    if (probe.exit_code != 0U)
        co_return make_error(Errc::io, command_failure_text(probe, word + " on this host"));

    QUORV_CO_TRY(auto client, co_await connect_client(target, engine));

    // Asked without a version, because the engine may not know the one the client starts with.
    auto agreed = co_await version_answer(*client, false);
    if (!agreed) {
        // The client's own time limit already says that the engine did not answer.
        if (agreed.error().is(Errc::timeout)) co_return std::move(agreed).error();
        // The error kind is kept for callers that tell failures apart; only the text gets the
        // prefix.
        co_return make_error(agreed.error().kind, not_answered(agreed.message()));
    }
    const std::string reported = field(*agreed, "ApiVersion");
    if (reported.empty())
        co_return make_error(Errc::io, not_answered("its version answer carries no ApiVersion"));
    auto version = parse_api_version(reported);
    if (!version)
        co_return make_error(Errc::io, not_answered("its API version \"" + reported + "\" cannot be read"));
    // Must come before the next request. An engine reporting 1.41 makes that one go to
    // /v1.41/version; one reporting 1.60 leaves the client at 1.53.
    client->lower_api_version(*version);

    // This answer comes under the agreed version, so it also shows that the engine takes versioned
    // requests. Its error is passed on without the prefix.
    QUORV_CO_TRY(auto facts, co_await version_answer(*client, true));
    EngineInfo info{
        engine, field(facts, "Version"), field(facts, "ApiVersion"), field(facts, "Os"), field(facts, "Arch"),
        false};

    auto compose =
        co_await run_host_command(target, word + " compose version", std::nullopt, kProbeLimitSeconds);
    // A runner failure and a non-zero exit both mean no compose; neither ends the connection, as
    // the engine is usable without it.
    info.compose = compose && compose->exit_code == 0U;

    // `target` is moved only now, since the commands above still needed it.
    co_return ConnectedEngine{std::move(client), std::move(info), std::move(target), engine};
}

// The single quotes leave the bash check to the container's sh, not the host's shell. Each exec
// replaces that sh, so leaving the shell also ends the engine's exec command.
std::string shell_command_line(Engine engine, std::string_view id) {
    return std::string(engine_word(engine)) + " exec -it " + ssh::shell_quote(id) +
           " sh -c 'if command -v bash >/dev/null 2>&1; then exec bash; else exec sh; fi'";
}

}  // namespace quorv::container

/*
 * Builds a Docker host reachable only through SSH and opens it by the application's own commands.
 * The constructor prepares the remote side: socket access, the docker script, then an sshd whose
 * PATH finds that script. open_in works on the harness's side, where each step feeds the next: the
 * vault is unlocked, the session saved in it, the host saved with that session's id, and the host
 * opened by the id the save returned. The first step that fails ends it with an error naming that
 * step.
 */
#include "ssh_engine_host.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <utility>

#include "engine_peer.hpp"
#include "sessions/catalog.hpp"
#include "support/unlocked_vault.hpp"

namespace quorv::containers_test {

namespace asio = boost::asio;
namespace json = boost::json;

SshDockerHost::SshDockerHost(const std::filesystem::path& docker_socket) {
    share_socket_with_others(docker_socket);
    // Only the first two arguments are matched, so whatever format follows "version --format" gets
    // the same answer. exec puts socat in the shell's place, directly on the SSH channel's input
    // and output.
    remote_.write("docker",
                  "case \"$1 $2\" in\n"
                  "  'version --format') echo 20.10.24 ;;\n"
                  "  'system dial-stdio') exec socat - UNIX-CONNECT:" +
                      docker_socket.string() +
                      " ;;\n"
                      "  *) exit 125 ;;\n"
                      "esac");
    auto options = testpeers::SshdOptions::root_with_passwords();
    options.extra_lines.push_back("SetEnv PATH=" + remote_.path().string() + ":/usr/bin:/bin");
    sshd_ = testpeers::Sshd::start(options);
}

SshDockerHost::~SshDockerHost() = default;

Result<std::string> SshDockerHost::open_in(LogCommandsHarness& harness) const {
    test::unlock_with_random_keys(harness.state(), harness.runtime());
    sessions::NewSession entered;
    entered.name = "Engine host";
    entered.host = "127.0.0.1";
    entered.port = sshd_->port();
    entered.username = testpeers::kPasswordUser;
    entered.kind = sessions::SessionKind::ssh;
    entered.auth_method =
        sessions::AuthMethod{sessions::auth::Password{std::string(testpeers::kPassword), std::nullopt}};
    auto& state = harness.state();
    // The closure captures by reference and is a temporary, which is sound because block_on
    // finishes the coroutine within this same statement. The vault guard is local to it and so
    // gone before the commands below run.
    auto session = harness.runtime().block_on([&]() -> asio::awaitable<Result<sessions::SessionConfig>> {
        auto vault = co_await state.vault_lock->lock();
        auto created = co_await sessions::create_session(vault->manager, std::move(entered));
        co_return created;
    }());
    if (!session) return make_error(Errc::io, "the session was not saved: " + session.message());

    const json::object host{{"id", ""},
                            {"name", "Docker over SSH"},
                            {"route", json::object{{"kind", "session"}, {"sessionId", session->id}}},
                            {"engine", "docker"},
                            {"readOnly", false},
                            {"lastUsedAt", 0}};
    const auto saved = harness.call("ctr_host_save", json::serialize(json::object{{"host", host}}));
    if (!saved.resolved) return make_error(Errc::io, "the host was not saved: " + saved.json);
    // The host was sent with an empty id, so the key has to come from the reply.
    std::string key(json::parse(saved.json).at("id").as_string());
    const auto opened =
        harness.call_accepting_host_keys("ctr_open", json::serialize(json::object{{"hostId", key}}));
    if (!opened.resolved) return make_error(Errc::io, "the host did not open: " + opened.json);
    const json::value info = json::parse(opened.json).at("info").at("engine");
    if (info != json::value("docker"))
        return make_error(Errc::io, "the host opened as " + json::serialize(info));
    return key;
}

}  // namespace quorv::containers_test

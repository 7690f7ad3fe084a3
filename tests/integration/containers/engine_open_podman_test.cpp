// Opening the real Podman service: here through its own command line, and from a remote host over
// SSH, both by a direct stream-local channel to its socket and by "docker system dial-stdio" (a
// docker stand-in on the SSH user's PATH that relays to Podman's socket). One service and one sshd
// serve the whole program; the SSH user is an unprivileged one.
#include <gtest/gtest.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv, unsetenv
#include <unistd.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <memory>

#include <boost/json/parse.hpp>

#include "client_fixture.hpp"
#include "container/engine_detect.hpp"
#include "engine_open_support.hpp"
#include "engine_peer.hpp"
#include "peers/engine_folder.hpp"
#include "peers/podman_service.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

namespace fs = std::filesystem;
using container::Engine;

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

class PodmanOpen : public ssh::client::test::ClientPeerTest {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        share_socket_with_others(*PodmanPeer::get());
        ClientPeerTest::SetUp();
        socket = PodmanPeer::get()->socket_path().string();
    }

    // A password login as the unprivileged user of a root sshd whose sessions find `bin` first.
    container::HostTarget remote() {
        if (!sshd) {
            auto options = testpeers::SshdOptions::root_with_passwords();
            options.extra_lines.push_back("SetEnv PATH=" + bin.path().string() + ":/usr/bin:/bin");
            sshd = testpeers::Sshd::start(options);
        }
        client = password_login(*sshd);
        if (!client) return {};
        return {std::make_shared<ssh::SharedConnection>(client), {}, {}};
    }

    void write_remote_podman(const std::string& socket_line) const {
        bin.write("podman",
                  "case \"$1 $2\" in\n"
                  "  'version --format') echo 4.3.1 ;;\n"
                  "  'info --format') echo '" +
                      socket_line +
                      "' ;;\n"
                      "  *) echo \"unknown command: $*\" >&2; exit 125 ;;\n"
                      "esac");
    }
    void write_remote_docker(const std::string& dial) const {
        bin.write("docker",
                  "case \"$1 $2\" in\n"
                  "  'version --format') echo 4.3.1 ;;\n"
                  "  'system dial-stdio') " +
                      dial +
                      " ;;\n"
                      "  'compose version') echo 'Docker Compose version v2' ;;\n"
                      "  *) exit 125 ;;\n"
                      "esac");
    }

    std::string socket;
    ScriptFolder bin;
    std::unique_ptr<testpeers::Sshd> sshd;
    std::shared_ptr<ssh::client::Client> client;
};

void expect_podman_facts(const container::ConnectedEngine& engine) {
    EXPECT_EQ(engine.info.version, "4.3.1");
    EXPECT_EQ(engine.info.apiVersion, "1.41");
    EXPECT_EQ(engine.info.os, "linux");
    EXPECT_FALSE(engine.info.arch.empty());
    EXPECT_EQ(engine.client->api_version().text(), "1.41");
}

TEST_F(PodmanOpen, HereThroughItsOwnCommandLine) {
    // The machine's podman, pointed at the test service, with its storage; its version probe is
    // answered here, as a host with Podman installed answers it.
    ScriptFolder here;
    std::string env;
    for (const auto& [name, value] : PodmanPeer::get()->environment())
        env.append(name).append("='").append(value).append("' ");
    here.write("podman", "if [ \"$1 $2\" = 'info --format' ]; then echo '" + socket +
                             "'; exit 0; fi\n"
                             "if [ \"$1\" = version ]; then exec env " +
                             env +
                             "/usr/bin/podman \"$@\"; fi\n"
                             "exec env " +
                             env + "/usr/bin/podman --remote --url 'unix://" + socket + "' \"$@\"");
    set_path(here.path());
    auto opened = open_engine(rt_, {}, Engine::podman);
    ASSERT_TRUE(opened.ok()) << opened.message();
    expect_podman_facts(*opened);
    EXPECT_FALSE(opened->info.compose);  // Podman 4.3 has no compose command
    EXPECT_TRUE(opened->target.is_local());
    EXPECT_EQ(opened->client->idle_count(), 1U);
    auto listed = get(rt_, *opened->client, "/containers/json?all=true");
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(listed->status, 200U) << listed->body;
}

// A Podman service on its own socket, named by CONTAINER_HOST as Podman's own client takes it,
// is used here although `podman info` reports another socket; without it, the advice for a socket
// that is not running names this computer and the unit of the user this program runs as.
TEST_F(PodmanOpen, HereOnTheSocketThatContainerHostNames) {
    ScriptFolder here;
    std::string env;
    for (const auto& [name, value] : PodmanPeer::get()->environment())
        env.append(name).append("='").append(value).append("' ");
    const std::string dead = here.path().string() + "/none.sock";
    here.write("podman", "if [ \"$1 $2\" = 'info --format' ]; then echo '" + dead +
                             "'; exit 0; fi\n"
                             "if [ \"$1\" = version ]; then exec env " +
                             env +
                             "/usr/bin/podman \"$@\"; fi\n"
                             "exec env " +
                             env + "/usr/bin/podman --remote --url 'unix://" + socket + "' \"$@\"");
    set_path(here.path());
    const std::string named = "unix://" + socket;
    ::setenv("CONTAINER_HOST", named.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no run is going on
    auto opened = open_engine(rt_, {}, Engine::podman);
    ::unsetenv("CONTAINER_HOST");  // NOLINT(concurrency-mt-unsafe)
    ASSERT_TRUE(opened.ok()) << opened.message();
    expect_podman_facts(*opened);
    auto listed = get(rt_, *opened->client, "/containers/json?all=true");
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(listed->status, 200U) << listed->body;

    auto refused = open_engine(rt_, {}, Engine::podman);
    ASSERT_FALSE(refused.ok());
    // A socket of the user this runs as, on this computer.
    EXPECT_EQ(refused.message(),
              "Podman's API socket (" + dead +
                  ") is not running. On this computer: systemctl --user enable --now podman.socket");
    // Root's socket is the system's: root starts it as it is, another user with sudo.
    EXPECT_EQ(container::podman_socket_advice("/run/podman/podman.sock", true),
              std::string("On this computer: ") + (::geteuid() == 0 ? "" : "sudo ") +
                  "systemctl enable --now podman.socket");
    EXPECT_EQ(container::podman_socket_advice("/run/user/1000/podman/podman.sock", true),
              "On this computer: systemctl --user enable --now podman.socket");
    EXPECT_EQ(container::podman_socket_advice("/run/user/1000/podman/podman.sock", false),
              "On the server: systemctl --user enable --now podman.socket");
    EXPECT_EQ(container::podman_socket_advice("/run/podman/podman.sock", false),
              "On the server: sudo systemctl enable --now podman.socket");
}

TEST_F(PodmanOpen, OverSshToItsSocketByStreamLocalChannels) {
    write_remote_podman(socket);
    auto target = remote();
    ASSERT_TRUE(target.connection);
    auto opened = open_engine(rt_, std::move(target), Engine::podman);
    ASSERT_TRUE(opened.ok()) << opened.message();
    expect_podman_facts(*opened);
    EXPECT_FALSE(opened->info.compose);
    EXPECT_FALSE(opened->target.is_local());
    // Both version requests went over one channel, which waits in the idle list.
    EXPECT_EQ(opened->client->idle_count(), 1U);

    // Two requests at once need two channels; both come back to the idle list.
    std::optional<Result<net::Http1Response>> first;
    std::optional<Result<net::Http1Response>> second;
    const auto& engine = *opened->client;
    rt_.block_on([&]() -> boost::asio::awaitable<void> {
        auto a = co_await engine.send("GET", "/containers/json?all=true");
        auto b = co_await engine.send("GET", "/images/json");
        if (a) (void)co_await a->body.read_all(1 << 24);
        if (b) (void)co_await b->body.read_all(1 << 24);
        first.emplace(std::move(a));
        second.emplace(std::move(b));
    }());
    ASSERT_TRUE(first->ok()) << first->message();
    ASSERT_TRUE(second->ok()) << second->message();
    EXPECT_EQ((*first)->status, 200U);
    EXPECT_EQ((*second)->status, 200U);
    EXPECT_EQ(engine.idle_count(), 2U);
}

// Podman may report its socket as a unix:// address: the channel goes to that address's path.
TEST_F(PodmanOpen, OverSshAUnixAddressReportedByPodmanReachesItsSocket) {
    write_remote_podman("unix://" + socket);
    auto target = remote();
    ASSERT_TRUE(target.connection);
    auto opened = open_engine(rt_, std::move(target), Engine::podman);
    ASSERT_TRUE(opened.ok()) << opened.message();
    expect_podman_facts(*opened);
    auto listed = get(rt_, *opened->client, "/containers/json?all=true");
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(listed->status, 200U) << listed->body;
}

TEST_F(PodmanOpen, OverSshByDialStdioOfTheDockerCommand) {
    write_remote_docker("exec socat - UNIX-CONNECT:" + socket);
    auto target = remote();
    ASSERT_TRUE(target.connection);
    auto opened = open_engine(rt_, std::move(target), Engine::docker);
    ASSERT_TRUE(opened.ok()) << opened.message();
    expect_podman_facts(*opened);
    EXPECT_TRUE(opened->info.compose);
    EXPECT_EQ(opened->engine, Engine::docker);
    EXPECT_EQ(opened->client->idle_count(), 1U);
    auto listed = get(rt_, *opened->client, "/containers/json?all=true");
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(listed->status, 200U) << listed->body;
    EXPECT_EQ(opened->client->idle_count(), 1U);  // the same dial-stdio served it
}

// A request that reads `target`'s whole answer (status and body) over the engine's client.
struct Posted {
    unsigned status = 0;
    std::string body;
};
Posted post(runtime::Runtime& rt, const container::EngineClient& client, const std::string& target,
            const std::string& body) {
    Posted out;
    rt.block_on([&]() -> boost::asio::awaitable<void> {
        auto response = co_await client.send("POST", target, body);
        if (!response) co_return;
        out.status = response->status;
        auto all = co_await response->body.read_all(1 << 20);
        if (all) out.body = std::move(*all);
    }());
    return out;
}

TEST_F(PodmanOpen, AnExecStreamOverDialStdioIsHandedOverAndNotReused) {
    write_remote_docker("exec socat - UNIX-CONNECT:" + socket);
    auto target = remote();
    ASSERT_TRUE(target.connection);
    auto opened = open_engine(rt_, std::move(target), Engine::docker);
    ASSERT_TRUE(opened.ok()) << opened.message();
    const auto& engine = *opened->client;

    const std::string spec = std::string(R"({"Image":")") + testpeers::kBusyboxImage +
                             R"(","Cmd":["sleep","600"],"HostConfig":{"NetworkMode":"none"}})";
    auto created = post(rt_, engine, "/containers/create?name=quorv-ssh-exec", spec);
    ASSERT_EQ(created.status, 201U) << created.body;
    const std::string id(boost::json::parse(created.body).at("Id").as_string());
    ASSERT_EQ(post(rt_, engine, "/containers/" + id + "/start", "").status, 204U);
    auto made = post(rt_, engine, "/containers/" + id + "/exec",
                     R"({"AttachStdout":true,"AttachStderr":true,"Tty":true,"Cmd":["echo","over ssh"]})");
    ASSERT_EQ(made.status, 201U) << made.body;
    const std::string exec_id(boost::json::parse(made.body).at("Id").as_string());
    ASSERT_EQ(engine.idle_count(), 1U);

    unsigned status = 0;
    std::string bytes;
    rt_.block_on([&]() -> boost::asio::awaitable<void> {
        auto taken =
            co_await engine.upgrade("POST", "/exec/" + exec_id + "/start", R"({"Detach":false,"Tty":true})");
        if (!taken) co_return;
        status = taken->status;
        bytes = taken->leftover;
        if (!taken->stream) co_return;
        std::array<char, 4096> buffer{};
        for (;;) {
            auto n = co_await taken->stream->read_some(buffer);
            if (!n || *n == 0) break;
            bytes.append(buffer.data(), *n);
        }
    }());
    EXPECT_EQ(status, 101U);
    EXPECT_EQ(bytes, "over ssh\r\n");
    // The taken connection is gone from the idle list; the next request opens a new dial-stdio.
    EXPECT_EQ(engine.idle_count(), 0U);
    EXPECT_EQ(post(rt_, engine, "/containers/" + id + "/kill", "").status, 204U);
    EXPECT_EQ(engine.idle_count(), 1U);
}

TEST_F(PodmanOpen, OverSshTheFailuresOfAHostWithoutAWayIn) {
    struct Case {
        std::string name;
        Engine engine;
        std::string podman_socket;  // what the podman stand-in reports
        std::string dial;           // what "docker system dial-stdio" does
        std::string expected;       // the sentence, or its start when `prefix_only`
        bool prefix_only = false;
    };
    const std::string missing = socket + ".gone";
    const std::vector<Case> cases = {
        {"socket missing", Engine::podman, missing, "exit 1",
         "Podman's API socket (" + missing +
             ") is not running. On the server: systemctl --user enable --now podman.socket"},
        {"not a socket", Engine::podman, "/dev/null", "exit 1",
         "Podman's API socket (/dev/null) is not running", true},
        {"not a unix address", Engine::podman, "tcp://127.0.0.1:8080", "exit 1",
         "Podman at tcp://127.0.0.1:8080 cannot be reached: only unix:// addresses are supported."},
        // The stream ends at once when the remote command does: no wait for the time limit.
        {"dial-stdio cannot run", Engine::docker, socket, "echo 'unknown command' >&2; exit 127",
         "The engine did not answer: The connection closed without an answer."},
        {"dial-stdio to nothing", Engine::docker, socket, "exec socat - UNIX-CONNECT:" + missing,
         "The engine did not answer: The connection closed without an answer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_remote_podman(c.podman_socket);
        write_remote_docker(c.dial);
        auto target = remote();
        ASSERT_TRUE(target.connection);
        auto opened = open_engine(rt_, std::move(target), c.engine);
        ASSERT_FALSE(opened.ok());
        if (c.prefix_only)
            EXPECT_TRUE(opened.message().starts_with(c.expected)) << opened.message();
        else
            EXPECT_EQ(opened.message(), c.expected);
        client->disconnect();
    }
}

}  // namespace
}  // namespace quorv::containers_test

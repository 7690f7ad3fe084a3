// Opening engines through the real dispatcher against the real Podman service: a saved host on this
// machine (the machine's podman pointed at the test service), a saved host behind a saved SSH
// session, and the two engines of one terminal tab's connection (Podman's socket and "docker
// system dial-stdio" relaying to it, stand-ins on the SSH user's PATH). Also what an open records
// on the saved host: only the time, over what is stored when it finishes, and nothing when it fails.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "container/engine_client.hpp"
#include "container/registry.hpp"
#include "devops/store.hpp"
#include "dispatch/origin.hpp"
#include "engine_open_support.hpp"
#include "engine_peer.hpp"
#include "fixture.hpp"
#include "ipc/container/frame.hpp"
#include "peers/engine_folder.hpp"
#include "peers/hostile_http.hpp"
#include "peers/podman_service.hpp"
#include "sessions/catalog.hpp"
#include "support/unlocked_vault.hpp"

namespace quorv::ipc::testing {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using containers_test::PodmanPeer;
using containers_test::ScriptFolder;
using containers_test::share_socket_with_others;

// The initializer runs during static initialization, before the tests start, which is when
// googletest wants a global environment registered. googletest takes ownership of the pointer, so
// nothing here may delete it; the constant exists only to give the call a place at namespace
// scope.
const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

std::uint64_t now_ms() {
    return devops::now_millis();
}

// A test writes scripts into the two folders, runs commands through the shell, then checks the
// outcome from up to three sides: the command's answer, the raw text in the vault and the engine
// held in the registry. The scripts are looked up by name through PATH, so writing a file again
// changes what the next command meets.
class OpenCommands : public SshCommands {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        // A peer that failed to start leaves get() null, and the lines below dereference it, so
        // this check has to stay ahead of them.
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        share_socket_with_others(*PodmanPeer::get());
        // Must be set before write_here_podman, which pastes the path into the script text; a
        // later change of this field would not reach a script already written.
        socket = PodmanPeer::get()->socket_path().string();
        quorv::test::unlock_with_random_keys(*state, shell->runtime());
        ok("devops_set_enabled", {{"tool", "containers"}, {"enabled", true}});
        write_here_podman("");
        containers_test::set_path(here.path());
    }

    // The engines go while the runtime still runs: their SSH channels are released on its threads.
    void TearDown() override {
        // The engines are moved out while the registry is locked, but `taken` is declared outside
        // the inner block. The lock is therefore released first, and the engines are destroyed
        // after it, at the end of the coroutine.
        shell->runtime().block_on([this]() -> asio::awaitable<void> {
            container::ContainerRegistry taken;
            {
                auto registry = co_await state->slot<container::ContainerSlot>().registry.lock();
                taken = container::close_all_engines(*registry);
            }
        }());
    }

    // The machine's podman, pointed at the test service and its storage. While the file `hold`
    // exists in the folder, its version check waits (at most 60 s) for `release`, leaving `waiting`.
    void write_here_podman(const std::string& extra) const {
        // Builds NAME='value' pairs, each followed by a space, so the text can stand directly
        // between `env` and the program. The single quotes keep spaces and dollar signs in a value
        // from being read by the shell.
        std::string env;
        for (const auto& [name, value] : PodmanPeer::get()->environment())
            env.append(name).append("='").append(value).append("' ");
        const std::string dir = here.path().string();
        // The order of the branches matters. `extra` comes first and can take over any call; the
        // hold loop must precede the `version` branch, whose exec never returns. The loop gives up
        // after 600 rounds of 0.1 s. `info --format` only prints the socket path, and a call such
        // as `podman ps` matches nothing and reaches the last line, which talks to the service
        // over its socket.
        here.write("podman", extra + "if [ \"$1\" = version ] && [ -e '" + dir + "/hold' ]; then\n" +
                                 "  touch '" + dir + "/waiting'\n" + "  n=0\n" + "  while [ ! -e '" + dir +
                                 "/release' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n" + "fi\n" +
                                 "if [ \"$1 $2\" = 'info --format' ]; then echo '" + socket +
                                 "'; exit 0; fi\n" + "if [ \"$1\" = version ]; then exec env " + env +
                                 "/usr/bin/podman \"$@\"; fi\n"
                                 "exec env " +
                                 env + "/usr/bin/podman --remote --url 'unix://" + socket + "' \"$@\"");
    }

    // Stand-ins for the SSH user: podman reporting the test service's socket, docker whose
    // dial-stdio relays to it.
    std::unique_ptr<testpeers::Sshd> remote_sshd() {
        // Only the two questions listed get an answer; anything else exits with 125, so a podman
        // command the open should not need over SSH shows up as a failure.
        remote.write("podman",
                     "case \"$1 $2\" in\n"
                     "  'version --format') echo 4.3.1 ;;\n"
                     "  'info --format') echo '" +
                         socket +
                         "' ;;\n"
                         "  *) exit 125 ;;\n"
                         "esac");
        // `exec` puts socat in the shell's place, so the relay itself holds the channel's input
        // and output and no shell lingers between them. The `compose version` branch is what makes
        // this engine report compose, while podman in the same tab reports none.
        remote.write("docker",
                     "case \"$1 $2\" in\n"
                     "  'version --format') echo 4.3.1 ;;\n"
                     "  'system dial-stdio') exec socat - UNIX-CONNECT:" +
                         socket +
                         " ;;\n"
                         "  'compose version') echo 'Docker Compose version v2' ;;\n"
                         "  *) exit 125 ;;\n"
                         "esac");
        auto options = passwords_only();
        // The folder stands first so that its scripts win over an installed podman or docker;
        // /usr/bin and /bin follow because the scripts still need programs such as socat.
        options.extra_lines.push_back("SetEnv PATH=" + remote.path().string() + ":/usr/bin:/bin");
        return testpeers::Sshd::start(options);
    }

    // A call that answers the host-key questions it raises, as the user would.
    quorv::test::Answer call_accepting_host_keys(const std::string& command, const json::object& args) {
        // invoke hands back a future, so this thread stays free to answer the questions. Waiting
        // on the future straight away would block: the command cannot finish until its host-key
        // question has been answered by a second call.
        auto outcome = shell->invoke(command, json::serialize(args));
        EXPECT_TRUE(outcome.found);
        // Index of the first event not yet looked at. events() gives the whole list on every
        // round, and without this index an old prompt would be answered again.
        std::size_t seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (outcome.answer.wait_for(20ms) != std::future_status::ready) {
            // The text is quoted because Answer carries JSON; callers see an unresolved answer and
            // print it, instead of hanging.
            if (std::chrono::steady_clock::now() > deadline) return {false, "\"no answer\""};
            const auto events = shell->events();
            for (; seen < events.size(); ++seen) {
                if (events[seen].name != "ssh-hostkey-prompt") continue;
                const json::value question = json::parse(events[seen].payload);
                EXPECT_TRUE(
                    call("ssh_hostkey_response", {{"promptId", question.at("promptId")}, {"accept", true}})
                        .resolved);
            }
        }
        return outcome.answer.get();
    }

    // The empty id asks for a new host, and callers take the real id from the returned object.
    // `used` presets lastUsedAt, which lets a test fix the order of the list or recognise an
    // untouched time.
    json::object saved(const std::string& name, const json::value& route, const std::string& engine,
                       bool read_only = false, std::uint64_t used = 0) {
        json::object host{{"id", ""},         {"name", name},          {"route", route},
                          {"engine", engine}, {"readOnly", read_only}, {"lastUsedAt", used}};
        return ok("ctr_host_save", {{"host", host}}).as_object();
    }
    static json::value direct() { return json::object{{"kind", "direct"}}; }

    // The saved host `id` as listed (null when it is not listed), and the list's names in order.
    json::value listed(const std::string& id) {
        // The list is kept in a named value because the loop runs over a reference into it;
        // looping over `ok(...).as_array()` directly would leave that reference pointing into a
        // destroyed temporary.
        const json::value list = ok("ctr_hosts");
        for (const json::value& h : list.as_array())
            if (h.at("id") == json::value(id)) return h;
        return nullptr;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        const json::value list = ok("ctr_hosts");
        for (const json::value& h : list.as_array()) out.emplace_back(h.at("name").as_string());
        return out;
    }
    // Reads the host's text straight from the vault, past the commands, so a test can compare it
    // character by character. The result is empty when the vault does not exist yet, and the error
    // in angle brackets when the read fails; stored JSON starts with a brace, so the two cannot be
    // confused.
    std::string stored(const std::string& id) {
        std::string text;
        shell->runtime().block_on([&]() -> asio::awaitable<void> {
            auto vault = co_await state->vault_lock->lock();
            auto vault_id = vault->manager.find_vault_id(devops::kDevopsVault);
            if (!vault_id) co_return;
            auto payload = co_await vault->manager.read_secret(*vault_id, id);
            text = payload ? std::string(payload->view()) : "<" + payload.message() + ">";
        }());
        return text;
    }

    // Gives null when no engine is registered under the key. A non-null result is a share in the
    // engine and keeps it alive even after it leaves the registry, so tests reset it once they
    // have looked.
    std::shared_ptr<const container::OpenEngine> engine(const std::string& key) {
        return shell->runtime().block_on(
            [&]() -> asio::awaitable<std::shared_ptr<const container::OpenEngine>> {
                auto found = co_await container_cmd::find_engine(*state, key);
                co_return found.ok() ? *found : nullptr;
            }());
    }
    // The engine's container list answers 200.
    void expect_usable(const std::string& key) {
        auto open = engine(key);
        // An ASSERT in a helper returns from the helper only; the calling test is marked as failed
        // but goes on with its next line.
        ASSERT_TRUE(open) << key;
        auto listed = containers_test::get(shell->runtime(), *open->client, "/containers/json?all=true");
        ASSERT_TRUE(listed.ok()) << listed.message();
        EXPECT_EQ(listed->status, 200U) << listed->body;
    }

    // Creates the session through the session store, not a command, and returns the stored form,
    // whose id the host's route needs. If creation fails, the failure is recorded and a default
    // config comes back.
    sessions::SessionConfig ssh_session(const testpeers::Sshd& sshd) {
        sessions::NewSession s;
        s.name = "Engine host";
        s.host = "127.0.0.1";
        s.port = sshd.port();
        s.username = testpeers::kPasswordUser;
        s.kind = sessions::SessionKind::ssh;
        s.auth_method =
            sessions::AuthMethod{sessions::auth::Password{std::string(testpeers::kPassword), std::nullopt}};
        sessions::SessionConfig out;
        shell->runtime().block_on([&]() -> asio::awaitable<void> {
            auto vault = co_await state->vault_lock->lock();
            auto created = co_await sessions::create_session(vault->manager, std::move(s));
            EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
            if (created) out = *created;
        }());
        return out;
    }

    bool wait_file(const fs::path& p) {
        const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
        while (!fs::exists(p) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        // Looks once more after the loop, so a file that appears just as the time runs out still
        // counts.
        return fs::exists(p);
    }

    std::string socket;
    // `here` is put on this process's own PATH and serves engines on this machine; `remote` is on
    // the PATH of the SSH sessions only. A script in the wrong folder is simply not found.
    ScriptFolder here;
    ScriptFolder remote;
};

// Used for engines opened as docker too, since both reach the same Podman service. The exact
// versions tie these tests to that release: a service of another release fails here.
void expect_podman_info(const json::value& info) {
    EXPECT_EQ(info.at("version"), json::value("4.3.1"));
    EXPECT_EQ(info.at("apiVersion"), json::value("1.41"));
    EXPECT_EQ(info.at("os"), json::value("linux"));
}

TEST_F(OpenCommands, ASavedHostOpensHereWithItsReadOnlyFlagAndMovesToTheTop) {
    // Alpha keeps the default time 0 and Beta gets 5, so the list, latest first, begins with Beta.
    // Opening Alpha then has to turn the order round.
    const std::string alpha(saved("Alpha", direct(), "podman", true).at("id").as_string());
    const std::string beta(saved("Beta", direct(), "podman", false, 5).at("id").as_string());
    EXPECT_EQ(names(), (std::vector<std::string>{"Beta", "Alpha"}));

    // Taken before the open, so the recorded time must lie between this value and a second reading
    // made afterwards.
    const std::uint64_t before = now_ms();
    const json::value opened = ok("ctr_open", {{"hostId", alpha}});
    EXPECT_EQ(opened.at("key"), json::value(alpha));
    EXPECT_EQ(opened.at("readOnly"), json::value(true));
    EXPECT_EQ(opened.at("info").at("engine"), json::value("podman"));
    expect_podman_info(opened.at("info"));
    EXPECT_EQ(opened.at("info").at("compose"), json::value(false));  // Podman 4.3 has none

    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Beta"}));
    const json::value host = listed(alpha);
    const std::uint64_t used = host.at("lastUsedAt").to_number<std::uint64_t>();
    EXPECT_GE(used, before);
    EXPECT_LE(used, now_ms());
    EXPECT_EQ(host.at("readOnly"), json::value(true));
    EXPECT_EQ(host.at("name"), json::value("Alpha"));
    // substr(1) drops the opening brace so that the type can be put in front: a listed {"id":"x"}
    // is expected in the vault as {"type":"host","id":"x"}. The order of the fields counts,
    // because texts are compared.
    EXPECT_EQ(stored(alpha), R"({"type":"host",)" + json::serialize(host).substr(1));

    auto open = engine(alpha);
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->read_only);
    EXPECT_TRUE(open->target.is_local());
    EXPECT_EQ(container_cmd::require_writable(*open).message(), container::kReadOnlyHost);
    // Gives up the test's share, so that from here on only the registry decides whether the engine
    // lives.
    open.reset();
    expect_usable(alpha);

    // Opened again, the engine is replaced under the same key; closed, it is gone.
    const json::value again = ok("ctr_open", {{"hostId", beta}});
    EXPECT_EQ(again.at("readOnly"), json::value(false));
    EXPECT_EQ(names(), (std::vector<std::string>{"Beta", "Alpha"}));
    EXPECT_TRUE(ok("ctr_close", {{"key", alpha}}).is_null());
    EXPECT_FALSE(engine(alpha));
    expect_usable(beta);
}

TEST_F(OpenCommands, AFailedOpenChangesNothing) {
    // Replaces docker with a script that fails on every call, so the open breaks at the engine's
    // own program. The second host fails earlier in its route: no session has the id it names.
    here.write("docker", "echo 'Cannot connect to the Docker daemon' >&2; exit 1");
    const std::string id(saved("Docker here", direct(), "docker", false, 42).at("id").as_string());
    const json::object session_route{{"kind", "session"}, {"sessionId", "no-such-session"}};
    const std::string via(saved("Nowhere", session_route, "podman", false, 7).at("id").as_string());
    const std::string before = stored(id);
    const std::string via_before = stored(via);

    const std::string refused = rejected("ctr_open", {{"hostId", id}});
    EXPECT_NE(refused.find("docker"), std::string::npos) << refused;
    EXPECT_FALSE(rejected("ctr_open", {{"hostId", via}}).empty());

    EXPECT_EQ(stored(id), before);
    EXPECT_EQ(stored(via), via_before);
    // 42 and 7 are neither zero nor a present time, so both a reset and an update of the field
    // would be noticed.
    EXPECT_EQ(listed(id).at("lastUsedAt"), json::value(42));
    EXPECT_EQ(listed(via).at("lastUsedAt"), json::value(7));
    EXPECT_FALSE(engine(id));
    EXPECT_FALSE(engine(via));
}

TEST_F(OpenCommands, ASaveThatFinishesWhileTheEngineOpensIsKeptBesideTheTime) {
    const std::string id(saved("Web", direct(), "podman", true).at("id").as_string());
    // Has to exist before the open is invoked; otherwise the version check would run straight
    // through and the save below would come too late to overlap it.
    std::ofstream(here.path() / "hold").put('\n');
    auto outcome = shell->invoke("ctr_open", json::serialize(json::object{{"hostId", id}}));
    ASSERT_TRUE(wait_file(here.path() / "waiting"));

    // The user changes the host while its engine is being opened.
    json::object changed{{"id", id},           {"name", "Web renamed"},       {"route", direct()},
                         {"engine", "podman"}, {"environment", "production"}, {"readOnly", false}};
    // Changes name, environment and read-only flag while the open is paused. The answer is kept as
    // the reference for everything but the time.
    const json::value after_save = ok("ctr_host_save", {{"host", changed}});
    std::ofstream(here.path() / "release").put('\n');
    ASSERT_EQ(outcome.answer.wait_for(testpeers::kPeerStartLimit), std::future_status::ready);
    const quorv::test::Answer answer = outcome.answer.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    // The engine keeps what the host said when it was read.
    EXPECT_EQ(json::parse(answer.json).at("readOnly"), json::value(true));

    json::value host = listed(id);
    EXPECT_NE(host.at("lastUsedAt"), json::value(0));
    // Levels the one field the open may change. After that the host must equal the saved answer
    // exactly, so an open that wrote back its older copy would fail here on the name "Web".
    host.as_object()["lastUsedAt"] = 0;
    EXPECT_EQ(host, after_save);

    // A host deleted while its engine opens is not brought back by the open.
    fs::remove(here.path() / "waiting");
    // Both marker files must go before the second open: a leftover `release` would end its pause
    // at once, and a leftover `waiting` would let the delete run before the open got there. `hold`
    // stays, so the script pauses again.
    fs::remove(here.path() / "release");
    auto second = shell->invoke("ctr_open", json::serialize(json::object{{"hostId", id}}));
    ASSERT_TRUE(wait_file(here.path() / "waiting"));
    EXPECT_TRUE(ok("ctr_host_delete", {{"id", id}}).is_null());
    std::ofstream(here.path() / "release").put('\n');
    // The open may end either way, so its answer is fetched but not judged; only what is stored
    // afterwards counts.
    ASSERT_EQ(second.answer.wait_for(testpeers::kPeerStartLimit), std::future_status::ready);
    (void)second.answer.get();
    EXPECT_TRUE(listed(id).is_null());
    EXPECT_TRUE(stored(id).starts_with("<Secret not found")) << stored(id);
}

TEST_F(OpenCommands, OneTerminalTabsConnectionOpensBothEnginesUnderTwoKeys) {
    if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    auto sshd = remote_sshd();
    json::object args = connect_args(*sshd, "t", "password");
    args["password"] = testpeers::kPassword;
    ASSERT_TRUE(connect(args).resolved);

    const json::value podman = ok("ctr_open_live", {{"connectionId", "t"}, {"engine", "podman"}});
    const json::value docker = ok("ctr_open_live", {{"connectionId", "t"}, {"engine", "docker"}});
    // The key joins "live", the engine and the connection id. With the engine in it, the two
    // engines of connection `t` do not replace each other, and one can be closed alone.
    EXPECT_EQ(podman.at("key"), json::value("live:podman:t"));
    EXPECT_EQ(docker.at("key"), json::value("live:docker:t"));
    // Loops over pointers, since a braced list of the values themselves would copy both JSON
    // trees.
    for (const json::value* opened : {&podman, &docker}) {
        EXPECT_EQ(opened->at("readOnly"), json::value(false));
        expect_podman_info(opened->at("info"));
    }
    EXPECT_EQ(podman.at("info").at("engine"), json::value("podman"));
    EXPECT_EQ(docker.at("info").at("engine"), json::value("docker"));
    EXPECT_EQ(podman.at("info").at("compose"), json::value(false));
    EXPECT_EQ(docker.at("info").at("compose"), json::value(true));
    expect_usable("live:podman:t");
    expect_usable("live:docker:t");
    auto open = engine("live:docker:t");
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->target.is_local());
    EXPECT_FALSE(open->read_only);
    open.reset();
    // No saved host is read or written.
    EXPECT_EQ(ok("ctr_hosts"), json::array());

    EXPECT_TRUE(ok("ctr_close", {{"key", "live:docker:t"}}).is_null());
    EXPECT_FALSE(engine("live:docker:t"));
    expect_usable("live:podman:t");

    // The connection has to be gone before the next call, which checks that a known but closed id
    // is refused with this exact sentence.
    ok("ssh_disconnect", {{"connectionId", "t"}});
    EXPECT_EQ(rejected("ctr_open_live", {{"connectionId", "t"}, {"engine", "podman"}}),
              "That terminal tab is no longer connected");
}

TEST_F(OpenCommands, ASavedHostOpensThroughASavedSshSession) {
    if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    auto sshd = remote_sshd();
    const sessions::SessionConfig session = ssh_session(*sshd);
    const json::object route{{"kind", "session"}, {"sessionId", session.id}};
    const std::string podman(saved("Remote podman", route, "podman", true).at("id").as_string());
    const std::string docker(saved("Remote docker", route, "docker").at("id").as_string());

    for (const std::string& id : {podman, docker}) {
        // Here the open makes its own SSH connection from the saved session, so it may raise a
        // host-key question in the middle; a plain call would wait for an answer nobody gives.
        const quorv::test::Answer answer = call_accepting_host_keys("ctr_open", {{"hostId", id}});
        ASSERT_TRUE(answer.resolved) << answer.json;
        const json::value opened = json::parse(answer.json);
        EXPECT_EQ(opened.at("key"), json::value(id));
        expect_podman_info(opened.at("info"));
        // Only the podman host was saved as read-only, so the comparison gives true in the first
        // round and false in the second.
        EXPECT_EQ(opened.at("readOnly"), json::value(id == podman));
        EXPECT_NE(listed(id).at("lastUsedAt"), json::value(0));
        auto open = engine(id);
        ASSERT_TRUE(open);
        EXPECT_FALSE(open->target.is_local());
        open.reset();
        expect_usable(id);
    }
    // Deleting the host forgets its engine.
    EXPECT_TRUE(ok("ctr_host_delete", {{"id", docker}}).is_null());
    EXPECT_FALSE(engine(docker));
    expect_usable(podman);
}

// Opens of an engine that never answers: they hold only that host's places (the page's quick calls
// and its calls to other peers go on), the page's cancel ends each at once with "Cancelled." and
// frees its place, nothing is kept, and an open left alone ends at the engine's limit with one
// sentence that says so once.
TEST_F(OpenCommands, OpensOfASilentEngineAreCancelledByThePageAndOneLeftAloneSaysSoOnce) {
    const fs::path silent_socket = here.path() / "silent.sock";
    auto silent = testpeers::HostileHttp::on_unix_socket(silent_socket, testpeers::HostileAnswer::silent);
    // Answers the version and socket questions itself, so the open gets past the program and hangs
    // on the silent socket, the place this test is about.
    here.write("podman",
               "case \"$1 $2\" in\n"
               "  'version --format') echo 4.3.1 ;;\n"
               "  'info --format') echo '" +
                   silent_socket.string() +
                   "' ;;\n"
                   "  *) exit 1 ;;\n"
                   "esac\n");
    const std::string id(saved("Silent", direct(), "podman").at("id").as_string());
    auto page = std::make_shared<dispatch::CallOrigin>();
    // The test starts 10 opens and expects 10 - places of them to wait, so the limit must not
    // exceed 10: the subtraction is unsigned and would wrap.
    const std::size_t places = dispatch::CallOrigin::kDefaultRunningLimit;
    const std::string args = json::serialize(json::object{{"hostId", id}});
    std::vector<std::future<quorv::test::Answer>> opens;
    for (std::int64_t call = 1; call <= 10; ++call)
        opens.push_back(shell->invoke("ctr_open", args, "main", page, 0, call).answer);
    // At most 3000 rounds of 10 ms, about 30 s. Once the engine has seen as many requests as there
    // are places, every place is taken and the waiting count can be checked.
    for (int i = 0; i < 3000 && silent->requests() < places; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(silent->requests(), places);
    EXPECT_EQ(page->waiting(), 10 - places);

    // State reads and another host's open are not held behind them.
    auto hosts = shell->invoke("ctr_hosts", "{}", "main", page).answer;
    ASSERT_EQ(hosts.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(hosts.get().resolved);
    const std::string other(
        saved("Nowhere", json::object{{"kind", "session"}, {"sessionId", "no-such-session"}}, "podman")
            .at("id")
            .as_string());
    auto elsewhere =
        shell->invoke("ctr_open", json::serialize(json::object{{"hostId", other}}), "main", page).answer;
    ASSERT_EQ(elsewhere.wait_for(30s), std::future_status::ready);
    // This open is meant to fail, as its session does not exist. That it answers at all, while the
    // silent host's places are full, shows that it did not queue behind them.
    EXPECT_FALSE(elsewhere.get().resolved);

    // The page gives every open up: each answers at once.
    for (std::int64_t call = 1; call <= 10; ++call) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(page->cancel(call));
        // Call numbers start at 1 and the vector at 0, hence call - 1. The ten include opens that
        // hold a place and opens still waiting for one; both must end with the same answer.
        ASSERT_EQ(opens[call - 1].wait_for(30s), std::future_status::ready);
        const quorv::test::Answer answer = opens[call - 1].get();
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json, "\"Cancelled.\"");
    }
    // An answer can arrive before its place has been given back, so the counts are polled and only
    // then compared.
    for (int i = 0; i < 3000 && (page->running() != 0 || page->waiting() != 0); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
    EXPECT_EQ(page->waiting(), 0U);
    // The opens themselves stopped: the engine sees each of its clients hang up.
    for (int i = 0; i < 3000 && silent->ended() < places; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(silent->ended(), places);
    EXPECT_FALSE(engine(id));

    // Left alone, an open ends at the engine's time limit, which it names once.
    auto alone = shell->invoke("ctr_open", args, "main", page, 0, 11).answer;
    // The 60 s on top of the engine's limit leave room for a slow machine; the sentence checked
    // below tells whether the limit was what ended the open.
    ASSERT_EQ(alone.wait_for(container::kEngineAnswerTotal + 60s), std::future_status::ready);
    const quorv::test::Answer ended = alone.get();
    EXPECT_FALSE(ended.resolved);
    // The whole JSON string is compared, quotes included. With a limit of 30, say, it would have
    // to read "The engine did not answer within 30 s." and nothing more, so a sentence wrapped in
    // a second one fails.
    EXPECT_EQ(ended.json, "\"The engine did not answer within " +
                              std::to_string(container::kEngineAnswerTotal.count()) + " s.\"");
    EXPECT_FALSE(engine(id));
}

// An open through a terminal tab's connection whose engine never answers holds only that
// connection's places; the page's cancel ends it at once with "Cancelled." and frees its place,
// the engine sees its client hang up, and nothing is kept.
TEST_F(OpenCommands, AnOpenThroughATerminalTabOfASilentEngineIsCancelledByThePage) {
    if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    auto sshd = remote_sshd();
    const fs::path silent_socket = remote.path() / "silent.sock";
    auto silent = testpeers::HostileHttp::on_unix_socket(silent_socket, testpeers::HostileAnswer::silent);
    // The relay to this socket is started by the SSH user's session, so that user needs access to
    // a socket this process created.
    share_socket_with_others(silent_socket);
    // Written after remote_sshd, which puts its own docker in the same folder; in the reverse
    // order this script would be overwritten and the open would reach the real service.
    remote.write("docker",
                 "case \"$1 $2\" in\n"
                 "  'version --format') echo 4.3.1 ;;\n"
                 "  'system dial-stdio') exec socat - UNIX-CONNECT:" +
                     silent_socket.string() +
                     " ;;\n"
                     "  *) exit 125 ;;\n"
                     "esac");
    json::object connect_with = connect_args(*sshd, "t", "password");
    connect_with["password"] = testpeers::kPassword;
    ASSERT_TRUE(connect(connect_with).resolved);

    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::string args = json::serialize(json::object{{"connectionId", "t"}, {"engine", "docker"}});
    auto open = shell->invoke("ctr_open_live", args, "main", page, 0, 1).answer;
    // Cancelling before the request arrives would test an open still being set up. Waiting for it
    // makes sure the open is already stuck on the engine's answer.
    for (int i = 0; i < 3000 && silent->requests() < 1; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(silent->requests(), 1U);

    // A state read is not held behind it.
    auto hosts = shell->invoke("ctr_hosts", "{}", "main", page).answer;
    ASSERT_EQ(hosts.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(hosts.get().resolved);

    // 1 is the call number given to invoke above; the page cancels by that number, not by the
    // connection or the engine's key.
    EXPECT_TRUE(page->cancel(1));
    ASSERT_EQ(open.wait_for(30s), std::future_status::ready);
    const quorv::test::Answer answer = open.get();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"Cancelled.\"");
    for (int i = 0; i < 3000 && (page->running() != 0 || page->waiting() != 0); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
    EXPECT_EQ(page->waiting(), 0U);
    // The hang-up has to travel through the SSH channel and the relay before the engine notices
    // it, so it can come well after the answer and is polled for.
    for (int i = 0; i < 3000 && silent->ended() < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(silent->ended(), 1U);
    EXPECT_FALSE(engine("live:docker:t"));
}

}  // namespace
}  // namespace quorv::ipc::testing

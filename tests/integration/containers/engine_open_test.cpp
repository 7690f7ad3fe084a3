// Opening an engine on this machine against stand-in engine command lines and canned engine
// sockets: each probe's failure sentence, the API version the client settles on, the version
// facts and the compose check; and the helpers that word addresses and shell lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "container/engine_detect.hpp"
#include "container/engine_transport.hpp"
#include "engine_open_support.hpp"

namespace quorv::containers_test {
namespace {

using container::Engine;

// A podman stand-in that answers the version probe and reports `socket_line` as its API socket.
std::string podman_script(const std::string& socket_line, const std::string& compose = "exit 1") {
    // The script chooses by its first two arguments, so `podman info --format X` prints the socket
    // line. An unplanned command exits 2 and names itself on stderr, which makes a new probe show
    // up in the test's message. `socket_line` sits between single quotes in the shell text and
    // must not contain one; `compose` is shell code and runs as it stands.
    return "case \"$1 $2\" in\n"
           "  'version --format') echo 4.3.1 ;;\n"
           "  'info --format') printf '%s\\n' '" +
           socket_line +
           "' ;;\n"
           "  'compose version') " +
           compose +
           " ;;\n"
           "  *) echo \"unexpected: $*\" >&2; exit 2 ;;\n"
           "esac";
}

// Gives each test a script folder of its own and puts it first on PATH before the test body runs.
// PATH belongs to the whole process, so the next test's SetUp overwrites it once this folder is
// gone. `rt` is declared after `bin` and so is destroyed before the scripts are removed.
class EngineOpen : public ::testing::Test {
  protected:
    void SetUp() override { set_path(bin.path()); }
    Result<container::ConnectedEngine> open(Engine engine = Engine::podman) {
        return open_engine(rt, {}, engine);
    }
    ScriptFolder bin;
    runtime::Runtime rt{2, 2};
};

TEST_F(EngineOpen, EachFailingProbeGivesItsSentence) {
    // A socket file that nobody listens on: connecting is refused.
    const auto refused = bin.path() / "refused.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, refused.c_str(), sizeof(address.sun_path) - 1);
    // bind creates the socket file but listen is never called, so the path exists as a socket and
    // yet connecting fails with "Connection refused". That separates this case from the missing
    // socket below, where no file exists at all.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const auto missing = (bin.path() / "missing.sock").string();

    struct Case {
        std::string name;
        std::string script;
        std::string expected;  // the whole sentence, or its start when `prefix_only`
        // Set for the refused connection, where the text after "Connection refused" is left open.
        bool prefix_only = false;
    };
    // The cases follow the probes in order, each getting one step further: the version command,
    // the info command, the socket it reports, the file at that path, and finally the connection.
    // A command's own output becomes the reason, with surrounding blanks removed ("  oops " gives
    // "oops"); when it prints nothing, the exit code takes its place. A socket line of three
    // blanks counts as no socket.
    const std::vector<Case> cases = {
        {"server down", "echo 'Error: Cannot connect to Podman.' >&2; exit 125",
         "podman on this host failed: Error: Cannot connect to Podman."},
        {"silent failure", "exit 125", "podman on this host failed (exit 125)"},
        {"info fails", "case \"$1\" in version) echo 4.3.1 ;; *) echo '  oops ' ; exit 3 ;; esac",
         "podman info failed: oops"},
        {"no socket reported", podman_script("   "), "Podman reports no API socket"},
        {"socket missing", podman_script(missing),
         "Podman's API socket (" + missing +
             ") is not running. On this computer: systemctl --user enable --now podman.socket"},
        {"not a unix address", podman_script("tcp://127.0.0.1:8080"),
         "Podman at tcp://127.0.0.1:8080 cannot be reached: only unix:// addresses are supported."},
        {"refused", podman_script(refused.string()),
         "The engine did not answer: Could not connect to " + refused.string() + ": Connection refused",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the script of the round before under the same name, so one folder serves all
        // cases.
        bin.write("podman", c.script);
        auto opened = open();
        ASSERT_FALSE(opened.ok());
        if (c.prefix_only)
            EXPECT_TRUE(opened.message().starts_with(c.expected)) << opened.message();
        else
            EXPECT_EQ(opened.message(), c.expected);
    }
    ::close(fd);
}

// Here the command line works and the socket accepts, so the failure can only come from what the
// engine answers to the version request.
TEST_F(EngineOpen, AnAnswerThatIsNoEngineFailsTheVersionCheck) {
    struct Case {
        std::string name;
        unsigned status;
        std::string type;
        std::string body;
        std::string expected;
    };
    // A status other than 200 is reported with the body: the web page is quoted as it came, while
    // a JSON refusal is reduced to its `message`. With status 200 the body must be a JSON object
    // whose ApiVersion reads as a version to its last character, so "1.41-beta" is refused instead
    // of being cut to 1.41.
    const std::vector<Case> cases = {
        {"a web page", 404, "text/html", "<html>nothing here</html>",
         "The engine did not answer: Docker responded with status code 404: <html>nothing here</html>"},
        {"an engine's refusal", 500, "application/json", R"({"message":"daemon is sick"})",
         "The engine did not answer: Docker responded with status code 500: daemon is sick"},
        {"not JSON", 200, "text/plain", "hello",
         "The engine did not answer: its version answer is not a JSON object"},
        {"no version", 200, "application/json", R"({"Version":"4.3.1"})",
         "The engine did not answer: its version answer carries no ApiVersion"},
        {"wrong version text", 200, "application/json", R"({"ApiVersion":"one.two"})",
         "The engine did not answer: its API version \"one.two\" cannot be read"},
        {"version with a suffix", 200, "application/json", R"({"ApiVersion":"1.41-beta"})",
         "The engine did not answer: its API version \"1.41-beta\" cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedEngine engine(c.status, c.type, c.body);
        bin.write("podman", podman_script(engine.socket_path()));
        auto opened = open();
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), c.expected);
        // Checked first because front() on an empty vector is undefined.
        ASSERT_FALSE(engine.request_lines().empty());
        // The first request carries no version prefix, since the client cannot know the engine's
        // version before this answer.
        EXPECT_EQ(engine.request_lines().front(), "GET /version HTTP/1.1");
    }
}

// The client uses the lower of the engine's version and its own highest, 1.53. Reported 1.41 stays
// 1.41 and 1.60 comes down to 1.53. Reported 2.0 also gives 1.53: the major number decides first,
// although the minor 0 is below 53.
TEST_F(EngineOpen, TheClientTakesTheEnginesVersionOnlyWhenItIsLower) {
    struct Case {
        std::string reported;
        std::string used;
    };
    for (const auto& c :
         std::vector<Case>{{"1.41", "1.41"}, {"1.60", "1.53"}, {"1.53", "1.53"}, {"2.0", "1.53"}}) {
        SCOPED_TRACE(c.reported);
        CannedEngine engine(
            200, "application/json",
            R"({"Version":"9.9","ApiVersion":")" + c.reported + R"(","Os":"linux","Arch":"amd64"})");
        bin.write("podman", podman_script(engine.socket_path(), "echo 'compose 2'"));
        auto opened = open();
        ASSERT_TRUE(opened.ok()) << opened.message();
        EXPECT_EQ(opened->client->api_version().text(), c.used);
        // Comparing the whole list also fails on an extra request. Opening asks twice: once
        // without a version to learn it, then under the settled one, so an engine reporting 1.60
        // sees "GET /v1.53/version" second.
        EXPECT_EQ(
            engine.request_lines(),
            (std::vector<std::string>{"GET /version HTTP/1.1", "GET /v" + c.used + "/version HTTP/1.1"}));
        EXPECT_EQ(opened->info.version, "9.9");
        // The facts keep the number the engine reported, even where the client talks to it under a
        // lower one.
        EXPECT_EQ(opened->info.apiVersion, c.reported);
        EXPECT_EQ(opened->info.os, "linux");
        EXPECT_EQ(opened->info.arch, "amd64");
        EXPECT_TRUE(opened->info.compose);
        EXPECT_EQ(opened->engine, Engine::podman);
        // The canned engine keeps connections open, so one idle connection means that opening gave
        // its connection back for reuse and left no second one behind.
        EXPECT_EQ(opened->client->idle_count(), 1U);
    }
}

TEST_F(EngineOpen, MissingFactsAreEmptyAndAFailingComposeOnlyTurnsComposeOff) {
    // Only ApiVersion is required; the other facts are left out on purpose and must come back as
    // empty text. One server serves both rounds, since just the script changes.
    CannedEngine engine(200, "application/json", R"({"ApiVersion":"1.41"})");
    // Compose fails once silently and once with a message and another exit code. Neither may make
    // the opening fail.
    for (const std::string compose : {"exit 1", "echo 'no such command: compose' >&2; exit 125"}) {
        SCOPED_TRACE(compose);
        bin.write("podman", podman_script(engine.socket_path(), compose));
        auto opened = open();
        ASSERT_TRUE(opened.ok()) << opened.message();
        EXPECT_EQ(opened->info.version, "");
        EXPECT_EQ(opened->info.os, "");
        EXPECT_EQ(opened->info.arch, "");
        EXPECT_FALSE(opened->info.compose);
    }
}

TEST_F(EngineOpen, PodmanReportingAUnixAddressIsTakenWithoutTheSocketCheck) {
    CannedEngine engine(200, "application/json", R"({"ApiVersion":"1.41"})");
    // "test -S" of this text would fail: it is not a path, so it is not checked.
    bin.write("podman", podman_script("unix://" + engine.socket_path()));
    auto opened = open();
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened->client->api_version().text(), "1.41");
}

TEST_F(EngineOpen, DockerHereUsesDockerHostWhenItIsAUnixAddress) {
    CannedEngine engine(200, "application/json", R"({"Version":"20.10.24","ApiVersion":"1.41"})");
    // The script answers `version` and fails everything else, which is why compose is expected to
    // be off further down. No command here reports a socket, so the address has to come from
    // DOCKER_HOST.
    bin.write("docker", "case \"$1\" in version) echo 20.10.24 ;; *) exit 1 ;; esac");
    const std::string unix_address = "unix://" + engine.socket_path();
    ::setenv("DOCKER_HOST", unix_address.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    auto opened = open(Engine::docker);
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened->info.version, "20.10.24");
    EXPECT_EQ(opened->info.engine, Engine::docker);
    EXPECT_FALSE(opened->info.compose);

    ::setenv("DOCKER_HOST", "tcp://127.0.0.1:2375", 1);  // NOLINT(concurrency-mt-unsafe)
    // The variable is read while opening and removed before the result is checked, so a failed
    // check below does not leave the tcp address to later tests.
    auto refused = open(Engine::docker);
    ::unsetenv("DOCKER_HOST");  // NOLINT(concurrency-mt-unsafe)
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(),
              "Docker at tcp://127.0.0.1:2375 cannot be reached: only unix:// addresses are supported.");
}

// The checks run in order: the path must be absolute, then exist, then be a socket. The relative
// "podman.sock" is therefore refused for its form before the disk matters, and a folder fails like
// a plain file does, for its type.
TEST(EngineAddresses, AChosenPodmanSocketMustBeAnAbsolutePathToASocket) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char folder[] = "/tmp/quorv-socket-check-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string socket_path = dir + "/podman.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    // bind alone creates the file. Nothing listens on it, so the success expected below rests on
    // the kind of file and not on a connection.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string plain = dir + "/plain";
    ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0600));

    EXPECT_EQ(*container::checked_podman_socket(socket_path), socket_path);
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"podman.sock",
         "The Podman socket \"podman.sock\" is not an absolute path; give one that starts with /."},
        {"", "The Podman socket \"\" is not an absolute path; give one that starts with /."},
        {dir + "/gone.sock", "The Podman socket \"" + dir + "/gone.sock\" does not exist on this computer."},
        {plain, "The Podman socket \"" + plain + "\" is not a socket; give the path of Podman's API socket."},
        {dir, "The Podman socket \"" + dir + "\" is not a socket; give the path of Podman's API socket."},
    };
    for (const Case& c : cases) {
        auto refused = container::checked_podman_socket(c.path);
        ASSERT_FALSE(refused.ok()) << c.path;
        EXPECT_EQ(refused.message(), c.expected);
    }
    ::close(listener);
    ::unlink(socket_path.c_str());
    ::unlink(plain.c_str());
    ::rmdir(dir.c_str());
}

TEST(EngineAddresses, LocalSocketsAndShellLines) {
    EXPECT_EQ(*container::local_docker_socket(std::nullopt), "/var/run/docker.sock");
    EXPECT_EQ(*container::local_docker_socket(std::string()), "/var/run/docker.sock");
    EXPECT_EQ(*container::local_docker_socket(std::string("unix:///run/d.sock")), "/run/d.sock");
    // An address of another kind is an error and does not fall back to the usual socket.
    EXPECT_FALSE(container::local_docker_socket(std::string("ssh://host")).ok());
    EXPECT_EQ(*container::local_podman_socket("unix:///run/podman/podman.sock"), "/run/podman/podman.sock");
    EXPECT_FALSE(container::local_podman_socket("npipe:////./pipe/podman").ok());

    // The socket offered for Podman here: CONTAINER_HOST's, a user's own, else the system's.
    struct Offer {
        std::optional<std::string> container_host;
        std::optional<std::string> runtime_dir;
        bool root;
        std::string expected;
    };
    const std::vector<Offer> offers = {
        {"unix:///srv/p.sock", "/run/user/1000", false, "/srv/p.sock"},
        {"unix:///srv/p.sock", std::nullopt, true, "/srv/p.sock"},
        {"tcp://127.0.0.1:8080", "/run/user/1000", false, "/run/user/1000/podman/podman.sock"},
        {"unix://relative.sock", std::nullopt, true, "/run/podman/podman.sock"},
        {std::nullopt, "/run/user/1000/", false, "/run/user/1000/podman/podman.sock"},
        {std::nullopt, "/run/user/1000", true, "/run/podman/podman.sock"},
        {std::nullopt, "relative/dir", false, "/run/podman/podman.sock"},
        {std::nullopt, "/run/user/1\n", false, "/run/podman/podman.sock"},
        {std::nullopt, std::nullopt, false, "/run/podman/podman.sock"},
    };
    for (const Offer& o : offers)
        EXPECT_EQ(container::suggested_podman_socket(o.container_host, o.runtime_dir, o.root), o.expected)
            << o.container_host.value_or("-") << " " << o.runtime_dir.value_or("-") << " " << o.root;

    EXPECT_EQ(container::parse_api_version("1.41")->text(), "1.41");
    // A version is two numbers around one dot and nothing else: no missing side, third part,
    // leading letter or trailing blank.
    for (const char* bad : {"", "1", "1.", ".4", "1.4.1", "v1.41", "1.41 "})
        EXPECT_FALSE(container::parse_api_version(bad)) << bad;
    // Scheme and host are dropped while the query stays. In the next check "%2F" must stay
    // encoded, because decoding it would split the one segment "a/b" in two.
    EXPECT_EQ(container::path_of_target("http://engine/v1.41/version?x=1"), "/v1.41/version?x=1");
    EXPECT_EQ(container::path_of_target("/containers/a%2Fb/json"), "/containers/a%2Fb/json");

    // A plain name is passed bare. One with a quote or a blank is put in single quotes, and since
    // no escape works inside those, the quote itself is written by closing them, adding \' and
    // opening them again: it's becomes 'it'\''s'. The inner command prefers bash and falls back to
    // sh.
    EXPECT_EQ(
        container::shell_command_line(Engine::podman, "web"),
        "podman exec -it web sh -c 'if command -v bash >/dev/null 2>&1; then exec bash; else exec sh; fi'");
    EXPECT_EQ(
        container::shell_command_line(Engine::docker, "it's mine"),
        "docker exec -it 'it'\\''s mine' sh -c 'if command -v bash >/dev/null 2>&1; then exec bash; else "
        "exec sh; fi'");
}

}  // namespace
}  // namespace quorv::containers_test

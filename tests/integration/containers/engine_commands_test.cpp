// The container commands on an opened engine through the real dispatcher, against a scripted
// engine for what real engines will not show: odd list answers, 204/304/404/409, ids that would
// reach other endpoints if they were not one encoded segment, the read-only refusal and the
// Containers switch; compose actions through stand-in docker and podman command lines on a PATH
// the test sets, which record the arguments they were given.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "container/container_exec.hpp"
#include "engine_commands_support.hpp"
#include "engine_open_support.hpp"
#include "peers/fake_engine.hpp"

namespace quorv::containers_test {
namespace {

namespace json = boost::json;
using container::Engine;

// The scripted answers are looked up by method and full target, query included, so a changed query
// parameter misses its entry and gets the 404 answer. The container list, the projects and compose
// all read this one target.
constexpr const char* kListTarget = "GET /v1.53/containers/json?all=true&size=false";
// Compared as a whole sentence, so a change to the application's wording has to be made here too.
constexpr const char* kReadOnly = "This host is read-only. Turn that off in its settings to make changes.";

// One scripted engine stands behind both keys, so a request sent through either one shows up in
// the same `received()` list. Tests that need no engine leave out `start`, and `fake` is then
// null.
class EngineCommands : public ::testing::Test {
  protected:
    // The scripted engine, registered as "host-1" (and read-only as "ro").
    void start(std::map<std::string, testpeers::FakeEngineAnswer> answers, Engine engine = Engine::docker) {
        testpeers::FakeEngineOptions options;
        options.answers = std::move(answers);
        // The socket path is the same each time. A test that calls `start` again resets `fake`
        // first, because the assignment would otherwise start the new engine while the old one
        // still holds the path.
        fake = testpeers::FakeEngine::start(bin.path() / "engine.sock", std::move(options));
        commands.register_engine("host-1", CommandApp::on_socket(fake->socket_path().string(), engine),
                                 false);
        commands.register_engine("ro", CommandApp::on_socket(fake->socket_path().string(), engine), true);
    }
    static json::object args(json::object members) { return members; }
    std::string recorded_args() const {
        std::ifstream in(bin.path() / "args");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The folder is declared first so that it is destroyed last: the engine's socket, the scripts
    // and the recorded arguments all live in it.
    ScriptFolder bin;
    CommandApp commands;
    std::unique_ptr<testpeers::FakeEngine> fake;
};

TEST_F(EngineCommands, ListsTurnEveryElementIntoItsRowInTheEnginesOrder) {
    start(
        {{kListTarget,
          {200,
           R"([{"Id":"c1","Names":["//web"],"Image":"shop:1","State":"exited","Status":"Exited 3 hours ago",
                      "Created":1700000000,"Ports":[{"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
                      {"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},{"PrivatePort":53,"Type":""}],
                      "Labels":{"com.docker.compose.project":"shop"}},{"Id":"c2"}])"}},
         {"GET /v1.53/images/json?all=false&shared-size=false&digests=false&manifests=false",
          {200,
           R"([{"Id":"sha256:1","RepoTags":["<none>:<none>","app:1"],"Size":5,"Created":7,"Containers":-1}])"}},
         {"GET /v1.53/volumes", {200, R"({"Warnings":["w"]})"}},
         {"GET /v1.53/networks", {200, R"([{"Id":"n1","Name":"none","Driver":"null"}])"}}});
    EXPECT_EQ(json::serialize(commands.ok("ctr_containers", args({{"key", "host-1"}}))),
              R"([{"id":"c1","name":"web","image":"shop:1","state":"exited","status":"Exited 3 hours ago",)"
              R"("created":1700000000,"ports":["0.0.0.0:8080->80/tcp","53/",":::8080->80/tcp"],)"
              R"("project":"shop","service":null},)"
              R"({"id":"c2","name":"","image":"","state":"","status":"","created":0,"ports":[],)"
              R"("project":null,"service":null}])");
    EXPECT_EQ(json::serialize(commands.ok("ctr_images", args({{"key", "host-1"}}))),
              R"([{"id":"sha256:1","tags":["app:1"],"size":5,"created":7,"containers":-1}])");
    // The scripted answer has warnings but no `Volumes` member, which reads as an empty list and
    // not as an error.
    EXPECT_EQ(json::serialize(commands.ok("ctr_volumes", args({{"key", "host-1"}}))), "[]");
    // A missing scope becomes an empty text, and the driver called "null" stays a string.
    EXPECT_EQ(json::serialize(commands.ok("ctr_networks", args({{"key", "host-1"}}))),
              R"([{"id":"n1","name":"none","driver":"null","scope":""}])");
    // Lists are allowed on a read-only host.
    EXPECT_EQ(commands.ok("ctr_networks", args({{"key", "ro"}})).as_array().size(), 1U);
}

// A list the engine refuses, or writes so that it cannot be read, is refused whole; one container
// that cannot be read is a marked row beside the others.
TEST_F(EngineCommands, AListTheEngineRefusesOrWritesOddlyRejectsWhole) {
    // The first container is odd in two ways, its `Names` a string and its `Labels` an array, so
    // one answer serves both the row test and the project test below.
    start({{kListTarget, {200, R"([{"Id":"c1","Names":"web","Labels":[]},{"Id":"c2","Names":["/db"]}])"}},
           {"GET /v1.53/networks", {500, R"({"message":"database is locked"})"}},
           {"GET /v1.53/volumes", {204, ""}}});
    // The unreadable row keeps its id, which could still be read, and carries the reason in
    // `status`. The second row is read as usual.
    EXPECT_EQ(json::serialize(commands.ok("ctr_containers", args({{"key", "host-1"}}))),
              R"([{"id":"c1","name":"","image":"","state":"unreadable",)"
              R"("status":"Not shown: The engine's answer could not be read: `Names` is not a list",)"
              R"("created":0,"ports":[],"project":null,"service":null},)"
              R"({"id":"c2","name":"db","image":"","state":"","status":"","created":0,"ports":[],)"
              R"("project":null,"service":null}])");
    // Projects are counted over the whole list, so a container whose labels cannot be read rejects
    // the call instead of giving totals that leave it out.
    EXPECT_EQ(commands.rejected("ctr_projects", args({{"key", "host-1"}})),
              "The engine's answer could not be read: `Labels` is not a map");
    // The sentence is built from the status code and the `message` member of the engine's JSON
    // body.
    EXPECT_EQ(commands.rejected("ctr_networks", args({{"key", "host-1"}})),
              "Docker responded with status code 500: database is locked");
    // No image list is scripted, so this is the scripted engine's answer to an unknown target.
    EXPECT_EQ(commands.rejected("ctr_images", args({{"key", "host-1"}})),
              "Docker responded with status code 404: page not found");
}

TEST_F(EngineCommands, InspectIsIndentedWithSortedKeysAndNoNewlineAfterTheLastBrace) {
    // A volume is inspected at its bare path, while a container's path ends in "/json".
    start({{"GET /v1.53/volumes/v1", {200, R"({"b":[1,{}],"Options":{},"A":{"z":null,"y":"x\"q"},"e":[]})"}},
           {"GET /v1.53/containers/gone/json", {404, R"({"message":"No such container: gone"})"}}});
    // The answer is one JSON string holding the formatted text, not a nested object, so the layout
    // reaches the caller exactly as written.
    const auto text = commands.ok("ctr_inspect", args({{"key", "host-1"}, {"kind", "volume"}, {"id", "v1"}}));
    ASSERT_TRUE(text.is_string());
    // Keys sort by byte, so capitals come first: A, Options, b, e. Nested objects are sorted as
    // well, y before z. Empty objects and arrays stay on one line, and the quote inside x"q is
    // escaped again.
    EXPECT_EQ(text.as_string(),
              "{\n  \"A\": {\n    \"y\": \"x\\\"q\",\n    \"z\": null\n  },\n  \"Options\": {},\n"
              "  \"b\": [\n    1,\n    {}\n  ],\n  \"e\": []\n}");
    EXPECT_EQ(
        commands.rejected("ctr_inspect", args({{"key", "host-1"}, {"kind", "container"}, {"id", "gone"}})),
        "Docker responded with status code 404: No such container: gone");
    // Kinds are matched with case: "Container" is refused although "container" is accepted above.
    EXPECT_EQ(commands.rejected("ctr_inspect", args({{"key", "host-1"}, {"kind", "Container"}, {"id", "x"}})),
              "Unknown kind Container");
}

TEST_F(EngineCommands, ActionsSucceedOn204And304AndCarryTheEnginesSentenceOtherwise) {
    // Removing a container is an action sent with force=true, whereas images and volumes are
    // removed with force=false, so the engine can still refuse one that is in use.
    start({{"POST /v1.53/containers/web/start", {304, ""}},
           {"POST /v1.53/containers/web/stop", {204, ""}},
           {"POST /v1.53/containers/web/kill", {409, R"({"message":"container web is not running"})"}},
           {"DELETE /v1.53/containers/web?v=false&force=true&link=false", {204, ""}},
           {"DELETE /v1.53/images/app:1?force=false&noprune=false",
            {409, R"({"message":"conflict: unable to remove repository reference \"app:1\""})"}},
           {"DELETE /v1.53/volumes/data?force=false", {204, ""}},
           {"DELETE /v1.53/networks/front", {204, ""}}});
    // 304 means the container was already started. It counts as success and answers null, just as
    // 204 does for the stop below.
    EXPECT_TRUE(
        commands.ok("ctr_act", args({{"key", "host-1"}, {"id", "web"}, {"action", "start"}})).is_null());
    EXPECT_TRUE(
        commands.ok("ctr_act", args({{"key", "host-1"}, {"id", "web"}, {"action", "stop"}})).is_null());
    EXPECT_TRUE(
        commands.ok("ctr_act", args({{"key", "host-1"}, {"id", "web"}, {"action", "remove"}})).is_null());
    EXPECT_EQ(commands.rejected("ctr_act", args({{"key", "host-1"}, {"id", "web"}, {"action", "kill"}})),
              "Docker responded with status code 409: container web is not running");
    // Nothing is scripted for this container, so the 404 shows that "pause" is a known action
    // which did reach the engine.
    EXPECT_EQ(commands.rejected("ctr_act", args({{"key", "host-1"}, {"id", "nope"}, {"action", "pause"}})),
              "Docker responded with status code 404: page not found");
    EXPECT_EQ(
        commands.rejected("ctr_remove", args({{"key", "host-1"}, {"kind", "image"}, {"id", "app:1"}})),
        "Docker responded with status code 409: conflict: unable to remove repository reference \"app:1\"");
    EXPECT_TRUE(
        commands.ok("ctr_remove", args({{"key", "host-1"}, {"kind", "volume"}, {"id", "data"}})).is_null());
    EXPECT_TRUE(
        commands.ok("ctr_remove", args({{"key", "host-1"}, {"kind", "network"}, {"id", "front"}})).is_null());
    // An action the argument reader does not know is refused before anything is sent.
    const auto before = fake->received().size();
    // `call` is used because only the refusal matters here, not its wording.
    EXPECT_FALSE(
        commands.call("ctr_act", args({{"key", "host-1"}, {"id", "web"}, {"action", "explode"}})).resolved);
    // The actions above have already filled the list, so the check is that its length has not
    // changed.
    EXPECT_EQ(fake->received().size(), before);
}

// Queries and fragments stay in their one segment; a name with a part that is "." or ".." (which
// the engine, decoding the segment before it cleans the path, would follow out of it) names no
// object and is refused before anything is sent.
TEST_F(EngineCommands, IdsWithSlashesQueriesFragmentsAndDotsReachOnlyTheirOwnEndpoint) {
    // With nothing scripted, each request is answered 404. The test looks only at which targets
    // arrive, so the results of the calls are dropped.
    start({});
    const std::vector<std::string> ids = {"x?all=true", "x#y", "a/b"};
    for (const auto& id : ids) {
        (void)commands.call("ctr_act", args({{"key", "host-1"}, {"id", id}, {"action", "start"}}));
        (void)commands.call("ctr_inspect", args({{"key", "host-1"}, {"kind", "image"}, {"id", id}}));
        (void)commands.call("ctr_remove", args({{"key", "host-1"}, {"kind", "network"}, {"id", id}}));
    }
    // The dotted part is refused wherever it stands: alone, at the start, or in the middle as in
    // "a/b/../c". "a/b" above, which has a slash but no dotted part, is sent.
    for (const std::string id : {"../images/json", "..", "a/b/../c", "./x"}) {
        EXPECT_EQ(commands.rejected("ctr_act", args({{"key", "host-1"}, {"id", id}, {"action", "start"}})),
                  "No such container: " + id);
        // The noun in the sentence follows the kind, and the id is repeated as given, not encoded.
        EXPECT_EQ(commands.rejected("ctr_inspect", args({{"key", "host-1"}, {"kind", "image"}, {"id", id}})),
                  "No such image: " + id);
        EXPECT_EQ(commands.rejected("ctr_remove", args({{"key", "host-1"}, {"kind", "network"}, {"id", id}})),
                  "No such network: " + id);
    }
    // Built in the order of the first loop: action, inspect and removal for each id. "x?all=true"
    // becomes "x%3Fall%3Dtrue", so its "?" cannot begin a query, and the slash of "a/b" becomes
    // "%2F".
    std::vector<std::string> expected;
    for (const std::string segment : {"x%3Fall%3Dtrue", "x%23y", "a%2Fb"}) {
        expected.push_back("POST /v1.53/containers/" + segment + "/start");
        expected.push_back("GET /v1.53/images/" + segment + "/json");
        expected.push_back("DELETE /v1.53/networks/" + segment);
    }
    // Comparing the whole list also proves that the refused ids of the second loop sent nothing.
    EXPECT_EQ(fake->received(), expected);
}

// For removals the checks run in a fixed order: the kind is validated before the read-only setting
// is looked at.
TEST_F(EngineCommands, AReadOnlyHostRefusesEveryChangeBeforeAnythingIsSent) {
    start({{kListTarget, {200, "[]"}}});
    // Includes "remove", which is an action for containers and so does not pass through
    // `ctr_remove`.
    for (const char* action : {"start", "stop", "restart", "pause", "unpause", "kill", "remove"})
        EXPECT_EQ(commands.rejected("ctr_act", args({{"key", "ro"}, {"id", "web"}, {"action", action}})),
                  kReadOnly)
            << action;
    for (const char* kind : {"image", "volume", "network"})
        EXPECT_EQ(commands.rejected("ctr_remove", args({{"key", "ro"}, {"kind", kind}, {"id", "x"}})),
                  kReadOnly);
    // An unknown kind is named first, also on a read-only host.
    for (const char* kind : {"container", "Image", "images"})
        EXPECT_EQ(commands.rejected("ctr_remove", args({{"key", "ro"}, {"kind", kind}, {"id", "x"}})),
                  std::string("Unknown kind ") + kind);
    // Compose is refused before the engine is asked, even for a project that does not exist.
    EXPECT_EQ(commands.rejected("ctr_compose", args({{"key", "ro"}, {"project", "none"}, {"action", "up"}})),
              kReadOnly);
    // One check covers all the calls above. A compose call that asked for the container list
    // before refusing would leave a request here.
    EXPECT_TRUE(fake->received().empty());
}

TEST_F(EngineCommands, TheSwitchAndTheKeyAreCheckedFirst) {
    start({});
    // The arguments are complete, so nothing but the switch or the key should stop these calls.
    // The two "bogus" kinds show the order: if the kind were checked earlier, the answer would be
    // "Unknown kind bogus".
    const std::vector<std::pair<std::string, json::object>> calls = {
        {"ctr_containers", args({{"key", "host-1"}})},
        {"ctr_images", args({{"key", "host-1"}})},
        {"ctr_volumes", args({{"key", "host-1"}})},
        {"ctr_networks", args({{"key", "host-1"}})},
        {"ctr_projects", args({{"key", "host-1"}})},
        {"ctr_inspect", args({{"key", "host-1"}, {"kind", "bogus"}, {"id", "x"}})},
        {"ctr_act", args({{"key", "host-1"}, {"id", "x"}, {"action", "start"}})},
        {"ctr_remove", args({{"key", "host-1"}, {"kind", "bogus"}, {"id", "x"}})},
        {"ctr_compose", args({{"key", "host-1"}, {"project", "p"}, {"action", "down"}})},
    };
    commands.containers_on(false);
    for (const auto& [name, call_args] : calls)
        EXPECT_EQ(commands.rejected(name, call_args),
                  "Containers is turned off. Turn it on in Settings → DevOps.")
            << name;
    commands.containers_on(true);
    // Each pair is copied, because `calls` is const and the key is replaced in the copy.
    for (auto [name, call_args] : calls) {
        call_args["key"] = "Host-1";  // keys match exactly
        EXPECT_EQ(commands.rejected(name, call_args), "Not connected to that host; open it again.") << name;
    }
    // A read-only host is still looked up first.
    commands.containers_on(false);
    // The switch outranks the read-only setting: the same call with Containers on would answer
    // with the read-only sentence.
    EXPECT_EQ(commands.rejected("ctr_act", args({{"key", "ro"}, {"id", "x"}, {"action", "start"}})),
              "Containers is turned off. Turn it on in Settings → DevOps.");
    EXPECT_TRUE(fake->received().empty());
}

// Reading projects changes nothing, so the read-only key is used for the first call.
TEST_F(EngineCommands, ProjectsComeFromTheLabelsOfEveryContainer) {
    start(
        {{kListTarget,
          {200,
           R"([{"State":"running","Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"web",
                      "com.docker.compose.project.working_dir":"/srv/shop",
                      "com.docker.compose.project.config_files":"/srv/shop/compose.yml"}},
                     {"State":"exited","Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"db"}},
                     {"State":"running","Labels":{"com.docker.compose.service":"loose"}},
                     {"State":"exited","Labels":{"com.docker.compose.project":"Admin"}}])"}}});
    // Both "shop" containers are merged: one running of two, the services sorted although "web"
    // came first, the folder and file taken from the container that names them. The container with
    // a service label but no project label belongs to no project. "Admin" is listed although
    // nothing in it runs.
    EXPECT_EQ(json::serialize(commands.ok("ctr_projects", args({{"key", "ro"}}))),
              R"([{"name":"Admin","workingDir":null,"configFiles":[],"services":[],"running":0,"total":1},)"
              R"({"name":"shop","workingDir":"/srv/shop","configFiles":["/srv/shop/compose.yml"],)"
              R"("services":["db","web"],"running":1,"total":2}])");
    std::map<std::string, testpeers::FakeEngineAnswer> none = {{kListTarget, {200, "[]"}}};
    // Frees the socket path for the second engine, whose empty container list must give an empty
    // project list.
    fake.reset();
    start(std::move(none));
    EXPECT_EQ(json::serialize(commands.ok("ctr_projects", args({{"key", "host-1"}}))), "[]");
}

// A compose project whose name, folder and files all need quoting, on the engine's host (here).
constexpr const char* kOddProject =
    R"([{"State":"running","Labels":{"com.docker.compose.project":"it's mine","com.docker.compose.service":"web",
        "com.docker.compose.project.working_dir":"/srv/my app",
        "com.docker.compose.project.config_files":"/srv/my app/a b.yml, /srv/$HOME/`x`.yml"}},
       {"State":"running","Labels":{"com.docker.compose.project":"plain"}}])";

// Records each argument on a line of its own, between brackets, then answers as `answer` says.
std::string recording_cli(const ScriptFolder& bin, const std::string& answer) {
    // The brackets keep spaces and empty arguments visible: the arguments "a b" and "c" are
    // recorded as [a b] and [c] on two lines. The redirection truncates the file, so it holds the
    // latest run only. `answer` comes after the loop because it may exit.
    return "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + (bin.path() / "args").string() + "'\n" +
           answer;
}

// Runs once for each engine, since the engine's kind decides which command line is started.
TEST_F(EngineCommands, ComposeRunsTheEnginesCommandLineWithEveryNameQuotedAndAnswersItsOutput) {
    for (const Engine engine : {Engine::docker, Engine::podman}) {
        const std::string word = engine == Engine::docker ? "docker" : "podman";
        SCOPED_TRACE(word);
        // Does nothing in the first round; in the second it frees the socket path before the
        // podman round starts its own engine.
        fake.reset();
        start({{kListTarget, {200, kOddProject}}}, engine);
        bin.write(word,
                  recording_cli(bin, "printf 'Container web  Started\\n'; printf 'pulling\\n' >&2; exit 0"));
        set_path(bin.path());
        const auto answer =
            commands.ok("ctr_compose", args({{"key", "host-1"}, {"project", "it's mine"}, {"action", "up"}}));
        // The text of both output streams comes back as one answer, with spacing and the last
        // newline kept.
        EXPECT_EQ(answer, json::value("Container web  Started\npulling\n"));
        // The label with the config files is split at its comma and the space after it dropped,
        // which gives two `-f` pairs. "$HOME" and the backticks arrive as plain characters, so no
        // shell expanded them on the way. The action "up" becomes two arguments, "up" and "-d".
        EXPECT_EQ(recorded_args(),
                  "[compose]\n[--project-name]\n[it's mine]\n[--project-directory]\n[/srv/my app]\n"
                  "[-f]\n[/srv/my app/a b.yml]\n[-f]\n[/srv/$HOME/`x`.yml]\n[up]\n[-d]\n");
        // Without this, the first run's recording could be mistaken for the second's if the second
        // never ran.
        std::filesystem::remove(bin.path() / "args");
        EXPECT_EQ(
            commands.ok("ctr_compose", args({{"key", "host-1"}, {"project", "plain"}, {"action", "pull"}})),
            json::value("Container web  Started\npulling\n"));
        // The "plain" project has no folder or file labels, so those options are left out instead
        // of being passed empty.
        EXPECT_EQ(recorded_args(), "[compose]\n[--project-name]\n[plain]\n[pull]\n");
    }
}

TEST_F(EngineCommands, AFailingComposeIsWordedFromWhatItPrinted) {
    start({{kListTarget, {200, kOddProject}}});
    struct Case {
        std::string answer;
        std::string action;
        std::string sentence;
    };
    // The error stream is preferred, so "ignored" does not appear. With no error text the standard
    // output is used, trimmed at both ends. With neither, the exit code is given. The sentence
    // names the full subcommand, hence "up -d". An empty `sentence` marks the case that must
    // succeed.
    const std::vector<Case> cases = {
        {"echo 'no such service: web' >&2; echo 'ignored'; exit 1", "restart",
         "compose restart failed: no such service: web"},
        {"printf '  only output \\n'; exit 2", "up", "compose up -d failed: only output"},
        {"exit 3", "down", "compose down failed (exit 3)"},
        // Only the error stream, and exit 0: a success answering that text.
        {"echo 'done' >&2; exit 0", "stop", ""},
    };
    set_path(bin.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The script is rewritten for each case under the same name, so the PATH needs setting
        // only once.
        bin.write("docker", recording_cli(bin, c.answer));
        const json::object call_args = args({{"key", "host-1"}, {"project", "plain"}, {"action", c.action}});
        // A successful answer is not trimmed: the newline after "done" stays, unlike in the
        // failure sentences.
        if (c.sentence.empty()) {
            EXPECT_EQ(commands.ok("ctr_compose", call_args), json::value("done\n"));
        } else {
            EXPECT_EQ(commands.rejected("ctr_compose", call_args), c.sentence);
        }
    }
    // The cases above left a recording; it has to go for the last check to show that no command
    // ran.
    std::filesystem::remove(bin.path() / "args");
    // A name that differs only in case is no project; nothing runs.
    EXPECT_EQ(
        commands.rejected("ctr_compose", args({{"key", "host-1"}, {"project", "Plain"}, {"action", "up"}})),
        "No Compose project called Plain");
    EXPECT_FALSE(std::filesystem::exists(bin.path() / "args"));
}

// The command takes the engine's name and not a host key, so no engine is started or registered
// for this test.
TEST_F(EngineCommands, TheShellLineQuotesTheIdAndNeedsTheSwitch) {
    // The single quotes hand the whole `if` to the container's own `sh`, which is where bash has
    // to be looked for. `exec` replaces that `sh` with the chosen shell.
    const std::string tail = " sh -c 'if command -v bash >/dev/null 2>&1; then exec bash; else exec sh; fi'";
    // An id of plain characters is left without quotes.
    EXPECT_EQ(commands.ok("ctr_shell_command", args({{"engine", "podman"}, {"id", "web"}})),
              json::value("podman exec -it web" + tail));
    // A quote inside single quotes has to close them, add an escaped quote and open them again:
    // it's a b becomes 'it'\''s a b'.
    EXPECT_EQ(commands.ok("ctr_shell_command", args({{"engine", "docker"}, {"id", "it's a b"}})),
              json::value("docker exec -it 'it'\\''s a b'" + tail));
    // Only the refusal is checked, since the sentence for an unknown engine name is not fixed
    // here.
    EXPECT_FALSE(commands.call("ctr_shell_command", args({{"engine", "lxc"}, {"id", "web"}})).resolved);
    commands.containers_on(false);
    // The switch applies even though this command only builds a line of text.
    EXPECT_EQ(commands.rejected("ctr_shell_command", args({{"engine", "podman"}, {"id", "web"}})),
              "Containers is turned off. Turn it on in Settings → DevOps.");
}

TEST_F(EngineCommands, AnExecTheEngineRefusesCarriesItsWordsAndOneThatNeverAnswersRunsOutOfTime) {
    // Only the request that creates the exec is scripted, and it is refused, so no later step is
    // reached.
    start({{"POST /v1.53/containers/web/exec", {409, R"({"message":"container web is not running"})"}}});
    // `run_in_container` is called directly, without a command, so the test blocks on it using the
    // application's runtime.
    auto& rt = commands.app().shell->runtime();
    const auto client = container::EngineClient::on_local_socket(fake->socket_path().string());
    // The limit of 30 seconds is not meant to be reached: the refusal comes back at once.
    const auto refused = rt.block_on(container::run_in_container(*client, "web", {"true"}, 30));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Docker responded with status code 409: container web is not running");

    // A socket that takes connections into its backlog and never reads them.
    const std::string silent = (bin.path() / "silent.sock").string();
    // A plain listening socket is used because the scripted engine always answers.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, silent.c_str(), silent.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Once listening, the kernel completes connections without an `accept`, so the client connects
    // and then waits for an answer. Without `listen` it would be refused at once, which is a
    // different failure.
    ASSERT_EQ(::listen(listener, 4), 0);
    const auto quiet = container::EngineClient::on_local_socket(silent);
    // The limit is 1 second, which is also about how long this step takes. The listener is closed
    // only afterwards, because closing it earlier would end the waiting connection before the time
    // ran out.
    const auto late = rt.block_on(container::run_in_container(*quiet, "web", {"true"}, 1));
    ::close(listener);
    ASSERT_FALSE(late.ok());
    // The number is put into a fixed sentence, so a limit of one also reads "seconds".
    EXPECT_EQ(late.message(), "No answer within 1 seconds");
}

}  // namespace
}  // namespace quorv::containers_test

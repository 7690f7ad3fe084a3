// The list and inspect requests against a scripted engine on a Unix socket: the targets and queries
// they send, the rows they give, the inspect text byte for byte, ids that stay one path segment,
// and the sentences of error statuses and unknown kinds.
#include "container/engine_api.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <optional>

#include "peers/fake_engine.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"

namespace quorv::container {
namespace {

namespace asio = boost::asio;
using testpeers::FakeEngineAnswer;

// Sends list and inspect requests through an HTTP client to a scripted engine on a Unix socket and
// checks both the results and the request lines received. serve starts the engine and builds a
// client for it, and run blocks the test thread until one coroutine has finished. This prefix goes
// in front of each request path, so it must match the keys of the scripted answers. A request with
// no scripted answer gets a 404, so a wrongly built target shows up as an error.
constexpr const char* kPrefix = "/v1.53";

// Holds one engine and one client at a time. A test that needs several engines calls TearDown
// between two calls of serve.
class EngineApiTest : public ::testing::Test {
  protected:
    void serve(std::map<std::string, FakeEngineAnswer> answers) {
        // The name is the same for each serve within one test, while the process id and the test
        // name keep separate runs and tests apart.
        const auto folder = std::filesystem::temp_directory_path() /
                            ("quorv-fake-engine-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        folder_ = folder;
        engine_ = testpeers::FakeEngine::start(folder / "engine.sock", {std::move(answers)});
        const std::string path = engine_->socket_path().string();
        // The lambda owns a copy of the path because the client calls it whenever it needs a
        // connection, after serve has returned. The host is given by hand, since a socket path
        // supplies none.
        client_ = std::make_unique<net::Http1Client>([path] { return net::connect_unix_socket(path); },
                                                     net::Http1ClientOptions{.host = "engine.localhost"});
    }
    // The client goes before the engine it is connected to. A second call does no harm: resetting
    // an empty pointer does nothing, and the error code takes whatever remove_all reports.
    void TearDown() override {
        client_.reset();
        engine_.reset();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    template <class T>
    T run(asio::awaitable<T> task) {
        // The result travels in an optional because co_spawn needs a type it can
        // default-construct, for instance when the coroutine throws, and T may not be one. The
        // task is a parameter and not a capture, so it lives in the coroutine's own frame.
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return co_await std::move(inner);
        };
        // get() waits and rethrows what the coroutine threw. The optional is filled whenever get()
        // returns, so it can be dereferenced unchecked.
        return *asio::co_spawn(rt_.executor(), wrapped(std::move(task)), asio::use_future).get();
    }
    Result<std::string> inspect(const std::string& kind, const std::string& id) {
        return run(inspect_resource(*client_, kPrefix, kind, id));
    }

    // Members are destroyed in reverse order, so the runtime outlives the client and the engine
    // that were used with it.
    runtime::Runtime rt_{2, 2};
    std::filesystem::path folder_;
    std::unique_ptr<testpeers::FakeEngine> engine_;
    std::unique_ptr<net::Http1Client> client_;
};

TEST_F(EngineApiTest, ListsSendTheirQueriesAndGiveRowsInTheEnginesOrder) {
    // Each query is part of its key, so a parameter that is missing, added or moved would get a
    // 404 instead of the rows.
    serve({
        {"GET /v1.53/containers/json?all=true&size=false",
         {200, R"([{"Id":"b2","Names":["/web"],"Image":"nginx","State":"running","Status":"Up 2 minutes",)"
               R"("Created":1700000001,"Ports":[{"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},)"
               R"({"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"}],)"
               R"("Labels":{"com.docker.compose.project":"shop"}},{"Id":"a1","Names":null}])"}},
        {"GET /v1.53/images/json?all=false&shared-size=false&digests=false&manifests=false",
         {200, R"([{"Id":"sha256:9","RepoTags":["<none>:<none>"],"Size":10,"Created":3,"Containers":-1}])"}},
        {"GET /v1.53/volumes", {200, R"({"Volumes":null,"Warnings":["ignored"]})"}},
        {"GET /v1.53/networks", {200, R"([{"Id":"n1","Name":"none","Driver":"null"}])"}},
    });
    auto containers = run(list_containers(*client_, kPrefix));
    ASSERT_TRUE(containers.ok()) << containers.message();
    // The name loses its leading slash, and the IPv4 port is listed before the IPv6 one although
    // the engine sent them the other way round. The rows themselves keep the engine's order, b2
    // before a1. The second row has only an id and null names, and its other members become empty,
    // zero or null.
    EXPECT_EQ(
        records::to_json(*containers),
        R"([{"id":"b2","name":"web","image":"nginx","state":"running","status":"Up 2 minutes",)"
        R"("created":1700000001,"ports":["0.0.0.0:8080->80/tcp",":::8080->80/tcp"],"project":"shop",)"
        R"("service":null},{"id":"a1","name":"","image":"","state":"","status":"","created":0,"ports":[],)"
        R"("project":null,"service":null}])");
    auto images = run(list_images(*client_, kPrefix));
    ASSERT_TRUE(images.ok()) << images.message();
    EXPECT_EQ(records::to_json(*images),
              R"([{"id":"sha256:9","tags":[],"size":10,"created":3,"containers":-1}])");
    auto volumes = run(list_volumes(*client_, kPrefix));
    ASSERT_TRUE(volumes.ok()) << volumes.message();
    // Null in place of the volume array means no volumes, not an unreadable answer.
    EXPECT_TRUE(volumes->empty());
    auto networks = run(list_networks(*client_, kPrefix));
    ASSERT_TRUE(networks.ok()) << networks.message();
    // The driver here is the text "null", which must not be mistaken for a JSON null; the absent
    // scope becomes an empty string.
    EXPECT_EQ(records::to_json(*networks), R"([{"id":"n1","name":"none","driver":"null","scope":""}])");
    // One connection served all four, one after another.
    EXPECT_EQ(client_->idle_count(), 1U);
    EXPECT_EQ(engine_->received().size(), 4U);
}

TEST(EngineStatus, SucceedsOnTwoHundredsNotModifiedAndSwitchingProtocols) {
    // Both lists sit close to the borders: 199 and 300 fail on either side of the two hundreds,
    // and 304 is the only status of the three hundreds that passes.
    for (const unsigned status : {101U, 200U, 201U, 204U, 299U, 304U})
        EXPECT_TRUE(engine_status_ok(status)) << status;
    for (const unsigned status : {100U, 199U, 300U, 301U, 302U, 303U, 307U, 400U, 404U, 409U, 500U})
        EXPECT_FALSE(engine_status_ok(status)) << status;
}

TEST_F(EngineApiTest, ErrorStatusesGiveTheEnginesMessage) {
    struct Case {
        FakeEngineAnswer answer;
        std::string error;
    };
    // The text after the status is chosen in steps. A JSON body gives its message member, and the
    // members beside it are ignored. A body that is not JSON is used itself, without its final
    // line break. An empty body falls back to the status's standard phrase, here "Not Found". An
    // empty message counts as none, so the last case shows the raw body.
    const std::vector<Case> cases = {
        {{500, R"({"message":"server error: disk full"})"},
         "Docker responded with status code 500: server error: disk full"},
        {{409, R"({"cause":"conflict","message":"image is in use by a container","response":409})"},
         "Docker responded with status code 409: image is in use by a container"},
        {{404, "page missing\n", "text/plain"}, "Docker responded with status code 404: page missing"},
        {{404, ""}, "Docker responded with status code 404: Not Found"},
        // No redirect is followed: a 3xx is an answer like any other.
        {{301, R"({"message":"moved"})"}, "Docker responded with status code 301: moved"},
        {{400, R"({"message":""})"}, R"(Docker responded with status code 400: {"message":""})"},
    };
    for (const auto& one : cases) {
        serve({{"GET /v1.53/networks", one.answer}});
        auto networks = run(list_networks(*client_, kPrefix));
        ASSERT_FALSE(networks.ok()) << one.error;
        EXPECT_EQ(networks.message(), one.error);
        // The next round starts an engine on the same socket path, so this one has to be gone
        // first. The fixture's own call after the last round then finds nothing left to do.
        TearDown();
    }
}

TEST_F(EngineApiTest, AnswersWithoutABodyCannotBeRead) {
    // 204 and 304 both pass engine_status_ok, so these calls fail later, when the empty body is
    // parsed as JSON.
    serve({{"GET /v1.53/networks", {204, ""}}, {"GET /v1.53/volumes/v%2Fx", {304, ""}}});
    // rfind with position 0 tests for a prefix; what follows it is the parser's own wording and is
    // left open.
    EXPECT_EQ(
        run(list_networks(*client_, kPrefix)).message().rfind("The engine's answer could not be read: ", 0),
        0U);
    EXPECT_EQ(inspect("volume", "v/x").message().rfind("The engine's answer could not be read: ", 0), 0U);
    // Each request was sent once, with no retry after the unreadable answer.
    EXPECT_EQ(engine_->received(),
              (std::vector<std::string>{"GET /v1.53/networks", "GET /v1.53/volumes/v%2Fx"}));
}

TEST_F(EngineApiTest, InspectWritesSortedIndentedJson) {
    // The members arrive out of order and nested, with both "image" and "Image", to show that
    // sorting applies at each depth and tells upper from lower case.
    serve({{"GET /v1.53/containers/web/json",
            {200,
             R"({"Id":"abc","Args":["-c","echo \"hi\"\n"],"AppArmorProfile":"",)"
             R"("Config":{"Labels":{"com.docker.compose.service":"db","com.docker.compose.project":"shop"},)"
             R"("Env":[],"ExposedPorts":{},"Tty":false,"StopTimeout":null},)"
             R"("State":{"Pid":-1,"ExitCode":0,"Health":1.5,"Big":18446744073709551615},)"
             R"("image":"lower","Image":"sha256:1","Mounts":[{"b":1,"a":[[]]}]})"}},
           {"GET /v1.53/volumes/data", {200, R"({"Name":"data","Options":{},"Labels":null})"}},
           {"GET /v1.53/networks/n", {200, R"([])"}}});
    auto text = inspect("container", "web");
    ASSERT_TRUE(text.ok()) << text.message();
    // Keys are sorted by byte value, so capitals come before small letters and "image" lands after
    // "State". Arrays keep their order, as "-c" before the echo shows. Empty arrays and objects
    // stay on one line. "Big" is 2^64 - 1 and must come out digit for digit, which a conversion to
    // double would not allow.
    EXPECT_EQ(*text,
              "{\n"
              "  \"AppArmorProfile\": \"\",\n"
              "  \"Args\": [\n"
              "    \"-c\",\n"
              "    \"echo \\\"hi\\\"\\n\"\n"
              "  ],\n"
              "  \"Config\": {\n"
              "    \"Env\": [],\n"
              "    \"ExposedPorts\": {},\n"
              "    \"Labels\": {\n"
              "      \"com.docker.compose.project\": \"shop\",\n"
              "      \"com.docker.compose.service\": \"db\"\n"
              "    },\n"
              "    \"StopTimeout\": null,\n"
              "    \"Tty\": false\n"
              "  },\n"
              "  \"Id\": \"abc\",\n"
              "  \"Image\": \"sha256:1\",\n"
              "  \"Mounts\": [\n"
              "    {\n"
              "      \"a\": [\n"
              "        []\n"
              "      ],\n"
              "      \"b\": 1\n"
              "    }\n"
              "  ],\n"
              "  \"State\": {\n"
              "    \"Big\": 18446744073709551615,\n"
              "    \"ExitCode\": 0,\n"
              "    \"Health\": 1.5,\n"
              "    \"Pid\": -1\n"
              "  },\n"
              "  \"image\": \"lower\"\n"
              "}");
    auto volume = inspect("volume", "data");
    ASSERT_TRUE(volume.ok()) << volume.message();
    EXPECT_EQ(*volume, "{\n  \"Labels\": null,\n  \"Name\": \"data\",\n  \"Options\": {}\n}");
    // The top level need not be an object: an empty array is written as it came.
    EXPECT_EQ(inspect("network", "n").value(), "[]");
}

TEST_F(EngineApiTest, IdsStayOnePathSegment) {
    // With nothing scripted each request gets a 404; these cases are about the request line, not
    // the answer.
    serve({});
    // The slash, question mark, hash, space and percent sign are encoded, while the colon before
    // an image tag stays. Volumes are inspected without the /json ending that images and
    // containers have.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"image", "localhost/x/bb:1", "GET /v1.53/images/localhost%2Fx%2Fbb:1/json"},
        {"container", "a?b#c", "GET /v1.53/containers/a%3Fb%23c/json"},
        {"volume", "my vol%", "GET /v1.53/volumes/my%20vol%25"},
    };
    std::vector<std::string> expected;
    for (const auto& [kind, id, request] : cases) {
        auto text = inspect(kind, id);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.message(), "Docker responded with status code 404: page not found");
        expected.push_back(request);
    }
    // The engine decodes a segment before it cleans the path: dots would still climb out of it
    // (dockerd answers with a redirect), so such a name is no object and nothing is sent.
    for (const auto& [kind, id] : std::vector<std::pair<std::string, std::string>>{
             {"container", ".."}, {"network", "../../version"}, {"image", "a//b"}, {"volume", ""}}) {
        // An id is refused if it is empty or has an empty or dot-dot part between slashes; "a//b"
        // fails for its empty middle part.
        auto text = inspect(kind, id);
        ASSERT_FALSE(text.ok());
        // This string hides the outer list of the same name, which must keep just the three
        // requests from the first loop.
        std::string expected = "No such " + kind;
        expected += ": ";
        expected += id;
        EXPECT_EQ(text.message(), expected);
    }
    // An exact match proves that the refused names sent nothing: three requests for seven calls.
    EXPECT_EQ(engine_->received(), expected);
}

TEST_F(EngineApiTest, UnknownKindsAreRefusedBeforeAnythingIsSent) {
    serve({});
    // Kinds are compared exactly, so a capital, a plural or a trailing space is enough to be
    // refused. The id is a valid one, which leaves the kind as the only cause.
    for (const std::string kind : {"Container", "images", "", "container "}) {
        auto text = inspect(kind, "web");
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.message(), "Unknown kind " + kind);
        // The code is checked beside the text, so callers can tell a wrong argument without
        // comparing sentences.
        EXPECT_TRUE(text.error().is(Errc::invalid_argument));
    }
    EXPECT_TRUE(engine_->received().empty());
}

}  // namespace
}  // namespace quorv::container

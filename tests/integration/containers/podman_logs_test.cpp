// Container logs from Podman 4.3's API service, read piece by piece through the HTTP/1.1 client and
// decoded by the log reader: a busybox container printing on standard output and standard error,
// with and without a terminal, one followed until it stops, and the log file scan run inside a
// container whose output the listing reader takes. One service serves the whole program.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>

#include "container/log_files.hpp"
#include "container/log_stream.hpp"
#include "net/http1_client.hpp"
#include "net/url_encode.hpp"
#include "peers/engine_folder.hpp"
#include "peers/podman_service.hpp"
#include "runtime/runtime.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::container {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;

class PodmanPeer : public ::testing::Environment {
  public:
    void TearDown() override { service.reset(); }
    static testpeers::PodmanService* get() {
        if (!service && failure.empty()) {
            try {
                service = testpeers::PodmanService::start();
                std::cout << "podman service started in " << service->start_time().count() << " ms\n";
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        return service.get();
    }
    static inline std::unique_ptr<testpeers::PodmanService> service;
    static inline std::string failure;
};

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

constexpr std::string_view kPrefix = "/v1.41";

// What a log body gave: the texts in order, the framing chosen, and how the body ended.
struct ReadLog {
    std::vector<std::string> texts;
    LogFraming framing = LogFraming::framed;
    std::string error;
};

class PodmanLogs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        const std::string path = PodmanPeer::get()->socket_path().string();
        client_ = std::make_unique<net::Http1Client>([path]() { return net::connect_unix_socket(path); },
                                                     net::Http1ClientOptions{.host = "engine.localhost"});
    }

    template <class T>
    T run(asio::awaitable<T> task) {
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return co_await std::move(inner);
        };
        return *asio::co_spawn(rt_.executor(), wrapped(std::move(task)), asio::use_future).get();
    }

    // A request whose whole answer is read: status and body.
    std::pair<unsigned, std::string> call(std::string method, std::string target, std::string body = "") {
        net::Http1Request request;
        request.method = std::move(method);
        request.target = std::move(target);
        request.limit = std::chrono::seconds(120);
        if (!body.empty()) request.headers.push_back({"Content-Type", "application/json"});
        request.body = std::move(body);
        auto answer = run([this, request]() -> asio::awaitable<Result<std::pair<unsigned, std::string>>> {
            QUORV_CO_TRY(auto response, co_await client_->send(request));
            QUORV_CO_TRY(auto text, co_await response.body.read_all(16 * 1024 * 1024));
            co_return std::pair<unsigned, std::string>{response.status, std::move(text)};
        }());
        EXPECT_TRUE(answer.ok()) << answer.message();
        return answer.ok() ? *answer : std::pair<unsigned, std::string>{0, answer.message()};
    }

    std::string path_of(std::string_view id, std::string_view action) {
        return std::string(kPrefix) + "/containers/" + net::encode_path_segment(id) + "/" +
               std::string(action);
    }

    std::string create(const std::string& name, const std::string& script, bool tty) {
        const json::object spec{{"Image", testpeers::kBusyboxImage},
                                {"Cmd", json::array{"sh", "-c", script}},
                                {"Tty", tty},
                                {"HostConfig", json::object{{"NetworkMode", "none"}}}};
        const auto [status, body] =
            call("POST", net::make_target(std::string(kPrefix) + "/containers/create", {{"name", name}}),
                 json::serialize(spec));
        EXPECT_EQ(status, 201U) << body;
        if (status != 201U) return "";
        std::string id(json::parse(body).at("Id").as_string());
        created_.push_back(id);
        return id;
    }

    void start(const std::string& id) {
        const auto [status, body] = call("POST", path_of(id, "start"));
        EXPECT_EQ(status, 204U) << body;
    }

    void wait(const std::string& id) {
        const auto [status, body] = call("POST", path_of(id, "wait"));
        EXPECT_EQ(status, 200U) << body;
    }

    // GET .../logs with the query of `view`, each body piece pushed into the reader as it comes.
    ReadLog follow(const std::string& id, const records::LogView& view, bool tty) {
        net::Http1Request request;
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        request.target = net::make_target(path_of(id, "logs"), log_request_query(view, now));
        request.limit = std::chrono::seconds(120);
        auto read = run([this, request, tty]() -> asio::awaitable<Result<ReadLog>> {
            QUORV_CO_TRY(auto response, co_await client_->send(request));
            if (response.status != 200) co_return make_error("status " + std::to_string(response.status));
            ReadLog out;
            out.framing = choose_log_framing(response.header("Content-Type"), tty);
            LogTextReader reader(out.framing);
            for (;;) {
                QUORV_CO_TRY(auto piece, co_await response.body.next());
                if (!piece) break;
                reader.push(*piece);
                for (;;) {
                    auto text = reader.next();
                    if (!text.ok()) {
                        out.error = text.message();
                        co_return out;
                    }
                    if (!*text) break;
                    out.texts.push_back(std::move(**text));
                }
            }
            auto rest = reader.finish();
            if (!rest.ok()) {
                out.error = rest.message();
            } else if (!rest->empty()) {
                out.texts.push_back(*rest);
            }
            co_return out;
        }());
        EXPECT_TRUE(read.ok()) << read.message();
        return read.ok() ? *read : ReadLog{};
    }

    void TearDown() override {
        for (const auto& id : created_) {
            call("DELETE",
                 net::make_target(std::string(kPrefix) + "/containers/" + net::encode_path_segment(id),
                                  {{"force", "true"}}));
        }
    }

    runtime::Runtime rt_{2, 2};
    std::unique_ptr<net::Http1Client> client_;
    std::vector<std::string> created_;
};

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts) all += t;
    return all;
}

// Prints two lines on each output, one with a euro sign and one with the status marker.
constexpr const char* kPrinter =
    "echo line1; echo oops >&2; printf 'euro \\342\\202\\254\\n'; printf 'mark\\001ed\\n' >&2";

TEST_F(PodmanLogs, FramedAndTerminalLogsDecodeToTheirLines) {
    for (const bool tty : {false, true}) {
        const std::string id = create(tty ? "quorv-logs-tty" : "quorv-logs-framed", kPrinter, tty);
        ASSERT_FALSE(id.empty());
        start(id);
        wait(id);
        const ReadLog log = follow(id, effective_log_view(std::nullopt, std::nullopt), tty);
        EXPECT_EQ(log.error, "");
        EXPECT_EQ(log.framing, tty ? LogFraming::raw : LogFraming::framed);
        const std::string all = joined(log.texts);
        if (tty) {
            EXPECT_EQ(all, "line1\r\noops\r\neuro \xe2\x82\xac\r\nmarked\r\n");
        } else {
            // One text per frame, each a whole line; the order of the two outputs is the engine's.
            std::vector<std::string> lines = log.texts;
            std::sort(lines.begin(), lines.end());
            EXPECT_EQ(lines,
                      (std::vector<std::string>{"euro \xe2\x82\xac\n", "line1\n", "marked\n", "oops\n"}));
        }
        EXPECT_EQ(all.find('\x01'), std::string::npos);
    }
}

TEST_F(PodmanLogs, TailAndTimeStampsAreTheEnginesAnswerToTheQuery) {
    const std::string id = create("quorv-logs-tail", "for i in 1 2 3 4 5; do echo n$i; done", false);
    ASSERT_FALSE(id.empty());
    start(id);
    wait(id);
    const ReadLog two = follow(id, {.tail = 2, .sinceSecs = std::nullopt, .timestamps = false}, false);
    EXPECT_EQ(joined(two.texts), "n4\nn5\n");
    const ReadLog none = follow(id, {.tail = 0, .sinceSecs = std::nullopt, .timestamps = false}, false);
    EXPECT_EQ(joined(none.texts), "");
    const ReadLog stamped = follow(id, {.tail = 1, .sinceSecs = std::nullopt, .timestamps = true}, false);
    ASSERT_EQ(stamped.texts.size(), 1U);
    // "2026-12-19T23:50:01.123456789Z n5\n" or with an offset: a time stamp, one space, the line.
    EXPECT_TRUE(stamped.texts[0].ends_with(" n5\n")) << stamped.texts[0];
    EXPECT_GT(stamped.texts[0].size(), std::string_view(" n5\n").size() + 19) << stamped.texts[0];
    const ReadLog window = follow(id, {.tail = 1, .sinceSecs = 3600U, .timestamps = false}, false);
    EXPECT_EQ(joined(window.texts), "n1\nn2\nn3\nn4\nn5\n");
}

TEST_F(PodmanLogs, AFollowedLogEndsWhenItsContainerStops) {
    const std::string id = create(
        "quorv-logs-follow", "i=0; while [ $i -lt 3 ]; do echo tick$i; i=$((i+1)); sleep 1; done", false);
    ASSERT_FALSE(id.empty());
    start(id);
    const ReadLog log = follow(id, effective_log_view(std::nullopt, std::nullopt), false);
    EXPECT_EQ(log.error, "");
    EXPECT_EQ(joined(log.texts), "tick0\ntick1\ntick2\n");
}

TEST_F(PodmanLogs, TheLogFileScanFindsOpenFilesLinksAndLogFolders) {
    // The container holds /tmp/held.log open on descriptor 3, keeps logs under /var/log/app (one a
    // link) and a file the search does not name; then runs the scan as its own command.
    const std::string setup =
        "mkdir -p /var/log/app /opt/x/y && printf 1234 > /var/log/app/a.log && printf 12 > "
        "/var/log/app/a.log.1 && "
        "ln -s a.log /var/log/app/current.log && printf 123 > /opt/x/y/job.err && echo no > "
        "/var/log/app/notes.txt "
        "&& exec 3>>/tmp/held.log && printf 123456 >&3 && exec sh -c \"$SCAN\"";
    // The scan holds single quotes: it reaches the container through an environment variable.
    const json::object spec{{"Image", testpeers::kBusyboxImage},
                            {"Cmd", json::array{"sh", "-c", setup}},
                            {"Env", json::array{"SCAN=" + std::string(kLogFileScanScript)}},
                            {"HostConfig", json::object{{"NetworkMode", "none"}}}};
    const auto [status, body] = call(
        "POST", net::make_target(std::string(kPrefix) + "/containers/create", {{"name", "quorv-logs-scan"}}),
        json::serialize(spec));
    ASSERT_EQ(status, 201U) << body;
    const std::string id(json::parse(body).at("Id").as_string());
    created_.push_back(id);
    start(id);
    wait(id);
    const ReadLog log = follow(id, effective_log_view(std::nullopt, 10000), false);
    const auto entries = parse_log_file_listing(joined(log.texts));
    auto find = [&](std::string_view path) -> const records::LogFileEntry* {
        for (const auto& e : entries) {
            if (e.path == path) return &e;
        }
        return nullptr;
    };
    const auto* held = find("/tmp/held.log");
    ASSERT_NE(held, nullptr) << joined(log.texts);
    EXPECT_TRUE(held->open);
    EXPECT_EQ(held->size, 6U);
    EXPECT_EQ(entries.front().path, "/tmp/held.log");  // open files come first
    const auto* a = find("/var/log/app/a.log");
    ASSERT_NE(a, nullptr) << joined(log.texts);
    EXPECT_EQ(a->size, 4U);
    EXPECT_FALSE(a->open || a->link);
    ASSERT_NE(find("/var/log/app/a.log.1"), nullptr);
    const auto* link = find("/var/log/app/current.log");
    ASSERT_NE(link, nullptr) << joined(log.texts);
    EXPECT_TRUE(link->link);
    EXPECT_EQ(link->size, 4U);  // the target's size
    ASSERT_NE(find("/opt/x/y/job.err"), nullptr);
    EXPECT_EQ(find("/var/log/app/notes.txt"), nullptr);

    const auto groups = group_rotated_files(entries);
    const auto group = std::find_if(groups.begin(), groups.end(), [](const LogFileGroup& g) {
        return g.head.path == "/var/log/app/a.log";
    });
    ASSERT_NE(group, groups.end());
    ASSERT_EQ(group->older.size(), 1U);
    EXPECT_EQ(group->older[0].path, "/var/log/app/a.log.1");
}

}  // namespace
}  // namespace quorv::container

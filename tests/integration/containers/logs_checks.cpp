/*
 * Drives a real container engine over its Unix socket and runs checks on what its log endpoint
 * returns. LogsEngine turns each coroutine of the HTTP client into a blocking call, so the checks
 * read as plain steps: create a container, start it, wait for its exit or its output, then read
 * its log. The log goes through the same query builder, framing choice and text reader that the
 * checks are meant to cover. Created ids gather in the engine object until remove_created()
 * deletes them.
 */
#include "logs_checks.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#include "container/log_files.hpp"
#include "net/url_encode.hpp"
#include "peers/engine_folder.hpp"

namespace quorv::containers_test {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace container;

namespace {

constexpr std::string_view kPrefix = "/v1.41";

// The id is encoded as a path segment, the action is appended as it stands: "ab" with "start"
// gives "/v1.41/containers/ab/start". Without an action the path names the container itself, as
// the DELETE needs.
std::string path_of(std::string_view id, std::string_view action = {}) {
    std::string path = std::string(kPrefix) + "/containers/" + net::encode_path_segment(id);
    if (!action.empty()) path += "/" + std::string(action);
    return path;
}

// For comparisons where it does not matter how the engine split the output into texts.
std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts) all += t;
    return all;
}

// Blocks the calling thread until the task has finished on the runtime's executor, so it must be
// called from outside that executor. An exception thrown by the task comes out of get().
template <class T>
T run_on(runtime::Runtime& rt, asio::awaitable<T> task) {
    // When a coroutine throws, co_spawn passes its handler a default-made value beside the
    // exception. The optional supplies that empty value, so T needs no default constructor.
    auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
        co_return co_await std::move(inner);
    };
    return *asio::co_spawn(rt.executor(), wrapped(std::move(task)), asio::use_future).get();
}

}  // namespace

LogsEngine::LogsEngine(const std::filesystem::path& socket_path) {
    // Copied into the connector by value: the client keeps the connector after the constructor's
    // argument may be gone.
    const std::string path = socket_path.string();
    client_ = std::make_unique<net::Http1Client>([path]() { return net::connect_unix_socket(path); },
                                                 net::Http1ClientOptions{.host = "engine.localhost"});
}

// Removes no containers: the owner has to call remove_created() while the engine still answers.
LogsEngine::~LogsEngine() = default;

// force=true also removes a container that is still running. The answers' statuses are ignored, so
// one that is already gone does not fail the test; a request that gets no answer still does, in
// call(). Clearing the list makes a second call do nothing.
void LogsEngine::remove_created() {
    for (const auto& id : created_) call("DELETE", net::make_target(path_of(id), {{"force", "true"}}));
    created_.clear();
}

// An HTTP error status is returned like any other, for the caller to judge. Only a request that
// got no complete answer is recorded as a test failure, and it returns status 0 with the error's
// text as the body.
std::pair<unsigned, std::string> LogsEngine::call(std::string method, std::string target, std::string body) {
    net::Http1Request request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.limit = std::chrono::seconds(120);
    // Has to look at the body before the next line moves it away.
    if (!body.empty()) request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(body);
    // The coroutine uses `this` and `request` through the lambda object, a temporary that lives to
    // the end of this statement. That is long enough only because run_on() blocks until the
    // coroutine is done.
    auto answer = run_on(rt_, [this, request]() -> asio::awaitable<Result<std::pair<unsigned, std::string>>> {
        QUORV_CO_TRY(auto response, co_await client_->send(request));
        QUORV_CO_TRY(auto text, co_await response.body.read_all(16 * 1024 * 1024));
        co_return std::pair<unsigned, std::string>{response.status, std::move(text)};
    }());
    EXPECT_TRUE(answer.ok()) << answer.message();
    return answer.ok() ? *answer : std::pair<unsigned, std::string>{0, answer.message()};
}

// Returns "" after recording a failure, for example when the name is already taken, so callers
// check the id before using it. The script is one argument of sh -c and needs no quoting of its
// own; text that is awkward to embed in it can come in through `env`.
std::string LogsEngine::create(const std::string& name, const std::string& script, bool tty,
                               const std::vector<std::string>& env) {
    json::array vars;
    for (const auto& v : env) vars.emplace_back(v);
    const json::object spec{{"Image", testpeers::kBusyboxImage},
                            {"Cmd", json::array{"sh", "-c", script}},
                            {"Env", vars},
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

void LogsEngine::start(const std::string& id) {
    const auto [status, body] = call("POST", path_of(id, "start"));
    EXPECT_EQ(status, 204U) << body;
}

// The engine answers only once the container has exited, so a script that never ends does not
// belong here. After it, the log is complete.
void LogsEngine::wait(const std::string& id) {
    const auto [status, body] = call("POST", path_of(id, "wait"));
    EXPECT_EQ(status, 200U) << body;
}

// Reads the whole log anew each round and searches the raw body, frame headers included, so a text
// split over two frames is not found. The log is searched before the clock is checked, so there is
// at least one try.
bool LogsEngine::wait_for_output(const std::string& id, std::string_view text) {
    const std::string target = path_of(id, "logs") + "?stdout=true&stderr=true";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (call("GET", target).second.find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Returns when the engine ends the body, which for a followed log means when the container has
// stopped. A failed request or a status other than 200 fails the test and gives an empty ReadLog;
// an error of the text reader is kept in `error` beside the texts read before it.
ReadLog LogsEngine::follow(const std::string& id, const records::LogView& view, bool tty) {
    net::Http1Request request;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    request.target = net::make_target(path_of(id, "logs"), log_request_query(view, now));
    request.limit = std::chrono::seconds(120);
    auto read = run_on(rt_, [this, request, tty]() -> asio::awaitable<Result<ReadLog>> {
        QUORV_CO_TRY(auto response, co_await client_->send(request));
        if (response.status != 200) co_return make_error("status " + std::to_string(response.status));
        ReadLog out;
        out.framing = choose_log_framing(response.header("Content-Type"), tty);
        LogTextReader reader(out.framing);
        for (;;) {
            QUORV_CO_TRY(auto piece, co_await response.body.next());
            if (!piece) break;
            reader.push(*piece);
            // A piece of the body need not match a frame: it may hold several or end inside one.
            // Every complete text is taken out before the next piece is awaited.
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
        // Takes what the reader still holds at the end of the body. An empty rest is dropped,
        // since some checks count the texts.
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

void check_framed_and_terminal_logs(LogsEngine& engine) {
    // Two lines on each output, one with a euro sign and one with the status marker.
    const std::string printer =
        std::string(kKeepLineFeeds) +
        "echo line1; echo oops >&2; printf 'euro \\342\\202\\254\\n'; printf 'mark\\001ed\\n' >&2";
    for (const bool tty : {false, true}) {
        const std::string id = engine.create(tty ? "quorv-logs-tty" : "quorv-logs-framed", printer, tty);
        ASSERT_FALSE(id.empty());
        engine.start(id);
        engine.wait(id);
        const ReadLog log = engine.follow(id, effective_log_view(std::nullopt, std::nullopt), tty);
        EXPECT_EQ(log.error, "");
        EXPECT_EQ(log.framing, tty ? LogFraming::raw : LogFraming::framed);
        const std::string all = joined(log.texts);
        // A terminal merges both outputs into one stream in the order written, so here the exact
        // order can be checked.
        if (tty) {
            EXPECT_EQ(all, "line1\noops\neuro \xe2\x82\xac\nmarked\n");
        } else {
            // One text per frame, each a whole line; the order of the two outputs is the engine's.
            std::vector<std::string> lines = log.texts;
            std::sort(lines.begin(), lines.end());
            EXPECT_EQ(lines,
                      (std::vector<std::string>{"euro \xe2\x82\xac\n", "line1\n", "marked\n", "oops\n"}));
        }
        // Status lines carry this marker, so one left in a container's output could pass for a
        // status line.
        EXPECT_EQ(all.find('\x01'), std::string::npos);
    }
}

void check_tail_time_stamps_and_window(LogsEngine& engine) {
    const std::string id = engine.create("quorv-logs-tail", "for i in 1 2 3 4 5; do echo n$i; done", false);
    ASSERT_FALSE(id.empty());
    engine.start(id);
    engine.wait(id);
    const ReadLog two = engine.follow(id, {.tail = 2, .sinceSecs = std::nullopt, .timestamps = false}, false);
    EXPECT_EQ(joined(two.texts), "n4\nn5\n");
    const ReadLog none =
        engine.follow(id, {.tail = 0, .sinceSecs = std::nullopt, .timestamps = false}, false);
    EXPECT_EQ(joined(none.texts), "");
    const ReadLog stamped =
        engine.follow(id, {.tail = 1, .sinceSecs = std::nullopt, .timestamps = true}, false);
    ASSERT_EQ(stamped.texts.size(), 1U);
    // "2026-12-19T23:50:01.123456789Z n5\n" or with an offset: a time stamp, one space, the line.
    EXPECT_TRUE(stamped.texts[0].ends_with(" n5\n")) << stamped.texts[0];
    // " n5\n" is 4 characters and "2026-12-19T23:50:01" is 19, so a size above 23 means the stamp
    // goes on past the seconds, with a fraction or a zone.
    EXPECT_GT(stamped.texts[0].size(), std::string_view(" n5\n").size() + 19) << stamped.texts[0];
    // The window wins over the tail: tail 1 alone would give only n5, yet all five lines of the
    // last hour are expected.
    const ReadLog window = engine.follow(id, {.tail = 1, .sinceSecs = 3600U, .timestamps = false}, false);
    EXPECT_EQ(joined(window.texts), "n1\nn2\nn3\nn4\nn5\n");
}

void check_followed_log_ends_on_stop(LogsEngine& engine) {
    // The container writes its lines, then runs on for a while and exits. Followed only once the
    // lines are in the engine's log: Podman 4.3 can miss lines its container writes while a
    // followed log starts (a loaded run got tick1 and tick2 without tick0).
    const std::string id =
        engine.create("quorv-logs-follow", "echo tick0; echo tick1; echo tick2; sleep 5", false);
    ASSERT_FALSE(id.empty());
    engine.start(id);
    ASSERT_TRUE(engine.wait_for_output(id, "tick2"));
    // Getting past this call is part of the check: it returns only when the log ends after the
    // container's sleep.
    const ReadLog log = engine.follow(id, effective_log_view(std::nullopt, std::nullopt), false);
    EXPECT_EQ(log.error, "");
    EXPECT_EQ(joined(log.texts), "tick0\ntick1\ntick2\n");
}

// exec keeps descriptor 3 open in the shell that replaces the first one, so the scan finds
// held.log in use. The listing is the container's output and is read back through its log.
void check_log_file_scan(LogsEngine& engine) {
    // The container holds /tmp/held.log open on descriptor 3, keeps logs under /var/log/app (one a
    // link, one rotated) and a file the search does not name, then runs the scan as its own command
    // (the scan holds single quotes, so it comes in through the environment).
    const std::string setup =
        "mkdir -p /var/log/app /opt/x/y && printf 1234 > /var/log/app/a.log && printf 12 > "
        "/var/log/app/a.log.1 && "
        "ln -s a.log /var/log/app/current.log && printf 123 > /opt/x/y/job.err && echo no > "
        "/var/log/app/notes.txt "
        "&& exec 3>>/tmp/held.log && printf 123456 >&3 && exec sh -c \"$SCAN\"";
    const std::string id =
        engine.create("quorv-logs-scan", setup, false, {"SCAN=" + std::string(kLogFileScanScript)});
    ASSERT_FALSE(id.empty());
    engine.start(id);
    engine.wait(id);
    // Asks for up to 10000 lines so that a long listing is not cut to the default tail.
    const ReadLog log = engine.follow(id, effective_log_view(std::nullopt, 10000), false);
    const std::string output = joined(log.texts);
    const auto entries = parse_log_file_listing(output);
    // The pointer leads into `entries`, which must stay unchanged while it is used.
    auto find = [&](std::string_view path) -> const records::LogFileEntry* {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const records::LogFileEntry& e) { return e.path == path; });
        return found == entries.end() ? nullptr : &*found;
    };
    const auto* held = find("/tmp/held.log");
    ASSERT_NE(held, nullptr) << output;
    EXPECT_TRUE(held->open);
    EXPECT_EQ(held->size, 6U);
    EXPECT_EQ(entries.front().path, "/tmp/held.log");  // open files come first
    const auto* a = find("/var/log/app/a.log");
    ASSERT_NE(a, nullptr) << output;
    EXPECT_EQ(a->size, 4U);
    EXPECT_FALSE(a->open || a->link);
    ASSERT_NE(find("/var/log/app/a.log.1"), nullptr) << output;
    const auto* link = find("/var/log/app/current.log");
    ASSERT_NE(link, nullptr) << output;
    EXPECT_TRUE(link->link);
    // The link's own size would be 5, the length of "a.log"; 4 shows that the link was followed.
    EXPECT_EQ(link->size, 4U);  // the target's size
    ASSERT_NE(find("/opt/x/y/job.err"), nullptr) << output;
    EXPECT_EQ(find("/var/log/app/notes.txt"), nullptr) << output;

    const auto groups = group_rotated_files(entries);
    const auto group = std::find_if(groups.begin(), groups.end(), [](const LogFileGroup& g) {
        return g.head.path == "/var/log/app/a.log";
    });
    ASSERT_NE(group, groups.end());
    // Exactly one: the link current.log must not be counted as a rotated copy of a.log.
    ASSERT_EQ(group->older.size(), 1U);
    EXPECT_EQ(group->older[0].path, "/var/log/app/a.log.1");
}

}  // namespace quorv::containers_test

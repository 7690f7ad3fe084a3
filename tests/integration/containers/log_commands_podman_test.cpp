// ctr_logs and ctr_logs_stop through the real dispatcher against Podman's API service, opened as
// the open command opens it (its own command line, pointed at the test service) and put in the
// registry: a followed log that ends when its container stops, with and without a terminal; the
// cases every engine shares (log_commands_checks.hpp); a container that does not exist; the switch
// turned off on a container that never stops printing; files followed inside a container; a page
// that stops acknowledging a million lines; closing the host while a log, followed files, an action
// and a compose run are under way.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "container/log_stream.hpp"
#include "engine_open_support.hpp"
#include "engine_peer.hpp"
#include "log_commands_checks.hpp"
#include "log_commands_harness.hpp"
#include "logs_checks.hpp"
#include "peers/engine_folder.hpp"
#include "peers/podman_service.hpp"
#include "stream/flow_window.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

using namespace std::chrono_literals;
using Seen = PageChannel::Seen;

constexpr const char* kEnded = "The container is not running; nothing more will come.";

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

class LogCommandsPodman : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        const std::string socket = PodmanPeer::get()->socket_path().string();
        engine_ = std::make_unique<LogsEngine>(PodmanPeer::get()->socket_path());
        // The machine's podman names the test service's socket; the engine is opened as ctr_open
        // opens it.
        folder_ = std::make_unique<ScriptFolder>();
        write_podman("");
        set_path(folder_->path());
        harness_ = std::make_unique<LogCommandsHarness>();
        auto opened = open_engine(harness_->runtime(), {}, container::Engine::podman);
        ASSERT_TRUE(opened.ok()) << opened.message();
        harness_->register_engine("podman-here", std::move(*opened));
    }
    void TearDown() override {
        harness_.reset();
        if (engine_) {
            remove_made();
            engine_->remove_created();
        }
    }
    // The machine's podman, pointed at the test service; `first` runs before anything else.
    void write_podman(const std::string& first) const {
        const std::string socket = PodmanPeer::get()->socket_path().string();
        std::string env;
        for (const auto& [name, value] : PodmanPeer::get()->environment())
            env.append(name).append("='").append(value).append("' ");
        folder_->write("podman", first + "if [ \"$1 $2\" = 'info --format' ]; then echo '" + socket +
                                     "'; exit 0; fi\nif [ \"$1\" = version ]; then exec env " + env +
                                     "/usr/bin/podman \"$@\"; fi\nexec env " + env +
                                     "/usr/bin/podman --remote --url 'unix://" + socket + "' \"$@\"");
    }
    // A busybox container made from `spec` (Image and HostConfig added) under `name`; its id.
    std::string create_with(const std::string& name, boost::json::object spec) {
        spec["Image"] = testpeers::kBusyboxImage;
        spec["HostConfig"] = boost::json::object{{"NetworkMode", "none"}};
        const auto [status, body] =
            engine_->call("POST", "/v1.41/containers/create?name=" + name, boost::json::serialize(spec));
        EXPECT_EQ(status, 201U) << body;
        if (status != 201U) return "";
        std::string id(boost::json::parse(body).at("Id").as_string());
        made_.push_back(id);
        return id;
    }
    // The host's id of container `id`'s main process, to be killed when the test ends: a container
    // that shrugs off its stop would outlive a removal that waits on that stop.
    void kill_at_end(const std::string& id) {
        const auto [status, body] = engine_->call("GET", "/v1.41/containers/" + id + "/json");
        ASSERT_EQ(status, 200U) << body;
        const auto pid = boost::json::parse(body).at("State").at("Pid").to_number<pid_t>();
        ASSERT_GT(pid, 0) << body;
        killed_at_end_.push_back(pid);
    }
    void remove_made() {
        for (const pid_t pid : killed_at_end_) ::kill(pid, SIGKILL);
        killed_at_end_.clear();
        for (const std::string& id : made_)
            (void)engine_->call("DELETE", "/v1.41/containers/" + id + "?force=true");
        made_.clear();
    }
    static void expect_null(const test::Answer& answer) {
        EXPECT_TRUE(answer.resolved) << answer.json;
        EXPECT_EQ(answer.json, "null");
    }
    // Starts a log of container `id` on channel `channel` under `stream_id`.
    std::shared_ptr<PageChannel> follow(const std::string& id, const std::string& stream_id,
                                        std::uint32_t channel, const std::string& extra = "") {
        auto out = harness_->channel(channel);
        expect_null(harness_->call(
            "ctr_logs", LogCommandsHarness::logs_args("podman-here", id, stream_id, channel, extra)));
        return out;
    }

    LogCommandsBench bench() { return {*harness_, *engine_, "podman-here"}; }

    std::unique_ptr<LogsEngine> engine_;
    std::unique_ptr<ScriptFolder> folder_;
    std::unique_ptr<LogCommandsHarness> harness_;
    std::vector<std::string> made_;
    std::vector<pid_t> killed_at_end_;
};

// Whether process `pid` is gone (or only a zombie's entry is left).
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST_F(LogCommandsPodman, AFollowedLogEndsWithTheEndLineWhenItsContainerStops) {
    for (const bool tty : {false, true}) {
        SCOPED_TRACE(tty ? "terminal" : "framed");
        const std::string id = engine_->create(std::string("ctr-logs-follow-") + (tty ? "t" : "f"),
                                               kThreeLines + "; exec sleep 600", tty);
        ASSERT_FALSE(id.empty());
        engine_->start(id);
        // Followed only once the lines are in the engine's log: Podman 4.3 can miss lines its
        // container writes while a followed log starts.
        ASSERT_TRUE(engine_->wait_for_output(id, "x\001y"));
        auto channel = follow(id, "follow", tty ? 2 : 1);
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.lines >= 3; }))
            << channel->seen().messages << " messages, " << channel->seen().bytes << " bytes";
        EXPECT_FALSE(channel->seen().ended) << "followed while the container runs";
        const auto [status, body] = engine_->call("POST", "/v1.41/containers/" + id + "/stop?t=0");
        EXPECT_EQ(status, 204U) << body;
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
        const Seen seen = channel->seen();
        std::string text;
        for (const auto& t : seen.first_texts) text += t;
        std::string expected = "one\ntwo\nxy\n";
        expected += container::log_status_line(kEnded);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(seen.statuses, std::vector<std::string>{kEnded});
    }
}

TEST_F(LogCommandsPodman, AContainerThatDoesNotExistEndsTheLogWithTheEnginesRefusal) {
    auto channel = follow("quorv-no-such-container", "missing", 1);
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
    const Seen seen = channel->seen();
    ASSERT_EQ(seen.statuses.size(), 1U);
    EXPECT_EQ(seen.statuses[0].rfind("Docker responded with status code 404: ", 0), 0U) << seen.statuses[0];
    EXPECT_EQ(seen.messages, 1U);
}

TEST_F(LogCommandsPodman, AFinishedContainersLogIsReadOnce) {
    check_finished_log_read_once(bench());
}

TEST_F(LogCommandsPodman, AFollowReceivesNewLinesUntilThePageStopsIt) {
    check_follow_until_page_stop(bench());
}

TEST_F(LogCommandsPodman, AStopRightAfterItsStartAndTheSwitchTurnedOffEndEndlessLogs) {
    check_stop_right_after_start(bench());
    const std::string id =
        engine_->create("ctr-logs-endless", "while :; do echo tick; sleep 0.01; done", false);
    ASSERT_FALSE(id.empty());
    engine_->start(id);
    auto a = follow(id, "a", 11);
    auto b = follow(id, "b", 12);
    ASSERT_TRUE(a->wait_until([](const Seen& s) { return s.lines > 10; }));
    ASSERT_TRUE(b->wait_until([](const Seen& s) { return s.lines > 10; }));
    harness_->switch_containers(false);
    ASSERT_TRUE(a->wait_until([](const Seen& s) { return s.ended; }));
    ASSERT_TRUE(b->wait_until([](const Seen& s) { return s.ended; }));
    EXPECT_TRUE(a->seen().statuses.empty());
    EXPECT_EQ(harness_->registered_streams(), 0U);
    (void)engine_->call("POST", "/v1.41/containers/" + id + "/stop?t=0");
}

// Files followed inside a running container come on the channel under the page's stream id until
// the page stops them; a relative path is refused before the engine is looked up.
TEST_F(LogCommandsPodman, FilesFollowedInsideAContainerArriveUntilThePageStopsThem) {
    const std::string id = engine_->create(
        "ctr-logs-files", "i=0; while :; do i=$((i+1)); echo \"line $i\" >> /tmp/app.log; sleep 0.1; done",
        false);
    ASSERT_FALSE(id.empty());
    engine_->start(id);
    auto refused = harness_->call("ctr_logs_files",
                                  R"({"key":"nobody","id":")" + id +
                                      R"(","streamId":"f","paths":["app.log"],"onData":{"__channel":21}})");
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.json, "\"app.log: give the full path inside the container, starting with /\"");
    auto channel = harness_->channel(22);
    expect_null(harness_->call(
        "ctr_logs_files",
        R"({"key":"podman-here","id":")" + id +
            R"(","streamId":"f","paths":["/tmp/app.log"],"lines":2,"onData":{"__channel":22}})"));
    // The two lines of history, then lines written since (which come first depends on when the
    // follow started).
    ASSERT_TRUE(channel->wait_until([](const Seen& s) {
        std::string text;
        for (const auto& t : s.first_texts) text += t;
        std::size_t lines = 0;
        for (std::size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1))
            ++lines;
        return lines >= 4;
    })) << channel->seen().messages
        << " messages";
    EXPECT_EQ(harness_->registered_streams(), 1U);
    expect_null(harness_->call("ctr_logs_stop", R"({"streamId":"f"})"));
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
    EXPECT_TRUE(channel->seen().statuses.empty());
    EXPECT_EQ(harness_->registered_streams(), 0U);
    (void)engine_->call("POST", "/v1.41/containers/" + id + "/stop?t=0");
}

TEST_F(LogCommandsPodman, APageThatStopsAcknowledgingHoldsAMillionLinesAndLosesNone) {
    constexpr std::uint64_t kLines = 1'000'000;
    const std::string id = engine_->create("ctr-logs-million", "seq 1 1000000", false);
    ASSERT_FALSE(id.empty());
    engine_->start(id);
    engine_->wait(id);
    auto channel = harness_->channel(1);
    channel->expect_numbered_lines();
    channel->set_acknowledging(false);
    // A window that reaches before the container's start: every line ("all").
    (void)follow(id, "big", 1, R"(,"view":{"tail":0,"sinceSecs":4294967295})");
    constexpr std::uint64_t kBound = stream::kDefaultWindowBytes + 64 * 1024 + 64;
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.unacked >= stream::kDefaultWindowBytes; }))
        << channel->seen().messages << " messages, " << channel->seen().bytes << " bytes";
    Seen held = channel->seen();
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!channel->holds_for([&](const Seen& s) { return s.messages == held.messages; }, 500ms)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the log was never held";
        held = channel->seen();
    }
    EXPECT_LE(held.unacked, kBound);
    EXPECT_LT(held.lines, kLines / 4);

    channel->set_acknowledging(true);
    ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }, 300s));
    const Seen all = channel->seen();
    EXPECT_EQ(all.lines, kLines);
    EXPECT_EQ(all.wrong_lines, 0U);
    EXPECT_EQ(all.statuses, std::vector<std::string>{kEnded});
}

// Closing a host ends what is under way on it: a followed log and files followed inside a
// container end with the status line that says so, a stop that waits on its container and a
// compose run answer the sentence, and the compose command started on this machine is gone.
TEST_F(LogCommandsPodman, ClosingTheHostEndsItsStreamsActionsAndComposeRuns) {
    constexpr const char* kClosedStream = "The host was closed; nothing more will come.";
    constexpr const char* kClosedCall = "\"The host was closed before its engine answered.\"";
    const std::string pid_file = (folder_->path() / "compose.pid").string();
    write_podman("if [ \"$1\" = compose ]; then echo $$ > '" + pid_file + "'; exec sleep 600; fi\n");
    // Prints, writes a file, and shrugs off the stop's SIGTERM for the ten minutes it is given.
    const std::string id = create_with(
        "ctr-close-busy",
        {{"Cmd", boost::json::array{"sh", "-c",
                                    "trap 'echo term' TERM; "
                                    "while :; do echo tick; echo tick >> /tmp/app.log; sleep 0.1; done"}},
         {"StopTimeout", 600},
         {"Labels", boost::json::object{{"com.docker.compose.project", "ctr-close-project"},
                                        {"com.docker.compose.service", "busy"}}}});
    ASSERT_FALSE(id.empty());
    engine_->start(id);
    kill_at_end(id);
    ASSERT_TRUE(engine_->wait_for_output(id, "tick"));
    auto log = follow(id, "log", 31);
    auto files = harness_->channel(32);
    expect_null(harness_->call("ctr_logs_files", R"({"key":"podman-here","id":")" + id +
                                                     R"(","streamId":"files","paths":["/tmp/app.log"],)"
                                                     R"("lines":2,"onData":{"__channel":32}})"));
    ASSERT_TRUE(log->wait_until([](const Seen& s) { return s.lines >= 3; }));
    ASSERT_TRUE(files->wait_until([](const Seen& s) {
        std::string text;
        for (const auto& t : s.first_texts) text += t;
        return text.find("tick") != std::string::npos;
    }));
    auto stop = harness_->send("ctr_act", R"({"key":"podman-here","id":")" + id + R"(","action":"stop"})");
    ASSERT_TRUE(engine_->wait_for_output(id, "term"));
    auto compose = harness_->send("ctr_compose",
                                  R"({"key":"podman-here","project":"ctr-close-project","action":"stop"})");
    pid_t compose_pid = 0;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (compose_pid == 0 && std::chrono::steady_clock::now() < give_up) {
        std::ifstream in(pid_file);
        if (!(in >> compose_pid)) compose_pid = 0;
        if (compose_pid == 0) std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(compose_pid, 0) << "the compose command never started";
    EXPECT_FALSE(process_gone(compose_pid));

    expect_null(harness_->call("ctr_close", R"({"key":"podman-here"})"));
    for (auto* call : {&stop, &compose}) {
        ASSERT_EQ(call->wait_for(60s), std::future_status::ready);
        const test::Answer answer = call->get();
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json, kClosedCall);
    }
    for (const auto& channel : {log, files}) {
        ASSERT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
        EXPECT_EQ(channel->seen().statuses, std::vector<std::string>{kClosedStream});
    }
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!process_gone(compose_pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(process_gone(compose_pid));
    EXPECT_EQ(harness_->call("ctr_containers", R"({"key":"podman-here"})").json,
              "\"Not connected to that host; open it again.\"");
}

}  // namespace
}  // namespace quorv::containers_test

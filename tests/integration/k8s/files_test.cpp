// Files inside pods through the real dispatcher, against the stand-in API server's exec WebSocket:
// the log-file scan (its rows, an image without sh, the channel protocols offered and taken), and
// following files: tail -F passed on as it comes then the tail-ended notice, each file shown once
// with cat in an image without tail, the neither notice, the path checks before anything else, and
// a follow stopped or replaced under its id.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "k8s/pod_exec.hpp"
#include "pod_streams_fixture.hpp"

namespace quorv::k8s_test {
namespace {

namespace json = boost::json;

// The \x01 stands before text the program itself adds, such as notices and error lines. The follow
// test below has a file line "x\x01y" arrive as "xy", so in followed output the byte marks a
// notice and not file content.
constexpr const char* kTailEnded = "\r\n\x01The container's tail ended; the file is no longer followed.\r\n";
// Comes last, once for the whole run and not once per file, after cat has shown everything that
// was asked for. It also follows when cat's output was cut short.
constexpr const char* kNoTail =
    "\r\n\x01This image has no tail, so this is the file as it is now, not followed. Read it again to "
    "refresh.\r\n";
// Sent as the only message of a run, however many paths were asked for.
constexpr const char* kNeither =
    "\r\n\x01This image has neither tail nor cat, and Kubernetes has no file copy of its own, so its files "
    "cannot be read from here.\r\n";

// Describes the pod as JSON text, builds the command arguments and collects what comes back. The
// API server and the command harness are inherited, so a test sets the world, opens the cluster
// and then calls commands with the key "c1".
class PodFiles : public PodStreams {
  protected:
    // The world of one pod "shop/web" with `fs` as its image's files.
    void set_pod(const std::string& fs, const std::string& more = "") {
        // Both parameters are pasted in as raw JSON. `fs` must be a whole object, and `more` must
        // begin with a comma, because it lands after the closing brace of "pods_fs" as further
        // members of the world, as with ,"exec_protocols":[...].
        api_->set_world(R"({"tokens":["good"],"pods_fs":{"shop/web":)" + fs + "}" + more + "}");
    }

    // `paths` is JSON array text rather than a vector, so tests can send blanks, duplicates and
    // control characters as they are. `extra` must begin with a comma. `channel` has to be the
    // number the test listens on, or it sees none of the stream's messages.
    static std::string files_args(const std::string& stream_id, std::uint32_t channel,
                                  const std::string& paths, const std::string& extra = "") {
        return R"({"key":"c1","namespace":"shop","pod":"web","streamId":")" + stream_id + R"(","paths":)" +
               paths + extra + R"(,"onData":{"__channel":)" + std::to_string(channel) + "}}";
    }

    // The exec requests so far: their queries (as the server decoded them) and offered protocols.
    std::vector<json::value> exec_requests() {
        // Other API requests are left out by their path. The list reaches back to the last
        // clear_requests(), so a test that counts execs has to clear first.
        std::vector<json::value> out;
        for (const std::string& line : api_->requests()) {
            json::value r = json::parse(line);
            if (std::string(r.at("path").as_string()).ends_with("/exec")) out.push_back(std::move(r));
        }
        return out;
    }

    // The channel is taken before the call, so output that comes early already has a listener.
    // This suits only a world whose stream ends by itself: a tail without "end":true would never
    // meet the wait. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::vector<std::string> run_to_end(const std::string& args, std::uint32_t channel_id) {
        auto channel = harness_->channel(channel_id);
        const auto answer = harness_->call("k8s_logs_files", args);
        EXPECT_TRUE(answer.resolved) << answer.json;
        EXPECT_TRUE(channel->wait_until([](const Seen& s) { return s.ended; }));
        return channel->seen().first_texts;
    }
};

TEST_F(PodFiles, TheScanListsRowsThroughEitherChannelProtocol) {
    // Each good line is a state letter, a size, a modification time and a path. "bad line" does
    // not fit and is dropped. app.log comes twice, and the "o" row of 120 bytes is kept although
    // the later "f" row has a newer time.
    set_pod(
        R"({"programs":["sh"],"scan":"f 5 1700000100 /var/log/x.log\no 120 1700000000 /var/log/app.log\nbad line\nf 9 1700000200 /var/log/app.log\n"})");
    open_cluster();
    api_->clear_requests();
    const std::string args = R"({"key":"c1","namespace":"shop","pod":"web","container":"app"})";
    const auto rows = harness_->call("k8s_log_files", args);
    ASSERT_TRUE(rows.resolved) << rows.json;
    // The text is compared whole, so the order of rows counts too: app.log is listed before x.log,
    // though the scan printed it later and its time is older. The letter "o" turns into
    // "open":true.
    EXPECT_EQ(rows.json,
              R"([{"path":"/var/log/app.log","size":120,"modified":1700000000,"open":true,"link":false},)"
              R"({"path":"/var/log/x.log","size":5,"modified":1700000100,"open":false,"link":false}])");
    // The requests were cleared after the cluster was opened, so the scan must account for exactly
    // one exec. It offers v5 ahead of v4 in a single header.
    const auto seen = exec_requests();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].at("wsProtocol"), "v5.channel.k8s.io, v4.channel.k8s.io");
    // Each argument of the command travels as its own "command" parameter, here sh, -c and the
    // script. Only the start of the script is compared, so the rest of it can change without
    // touching this test.
    EXPECT_TRUE(
        std::string(seen[0].at("query").as_string())
            .starts_with(
                "stdout=true&stderr=true&container=app&command=sh&command=-c&command=for p in /proc/"));

    struct Case {
        std::string fs;
        std::string more;
        std::string answer;
        bool resolved;
    };
    // In turn: a server that takes only v4 still gives a list, empty because this image has no
    // scan output; a server that knows only v3 picks neither offered protocol, so the command is
    // refused; an image without sh gets advice to type the path, even though tail and cat are
    // there.
    const std::vector<Case> cases = {
        {R"({"programs":["sh"]})", R"(,"exec_protocols":["v4.channel.k8s.io"])", "[]", true},
        {R"({"programs":["sh"]})", R"(,"exec_protocols":["v3.channel.k8s.io"])",
         R"("The API server did not open the command's WebSocket: it chose no channel protocol")", false},
        {R"({"programs":["tail","cat"]})", "",
         R"("This image has no shell, so Quorv cannot list its files. Type the file's path instead.")",
         false},
    };
    for (const Case& c : cases) {
        set_pod(c.fs, c.more);
        const auto answer = harness_->call("k8s_log_files", args);
        EXPECT_EQ(answer.resolved, c.resolved) << c.fs << c.more;
        EXPECT_EQ(answer.json, c.answer) << c.fs << c.more;
    }
    // The world of the last case is still set and holds only shop/web, so the API's own 404 text
    // comes through. The raw string needs the x delimiter because the text itself contains a
    // parenthesis followed by a quote, which would end a plain one.
    const auto gone = harness_->call("k8s_log_files", R"({"key":"c1","namespace":"shop","pod":"nope"})");
    EXPECT_EQ(gone.json, R"x("pods \"nope\" not found (404)")x");
}

TEST_F(PodFiles, AFollowPassesTailsOutputOnThenSaysItEnded) {
    set_pod(
        R"({"programs":["tail"],"files":{"/var/log/app.log":"1\n2\nx\u0001y\n"},"append":["4\n"],"end":true})");
    open_cluster();
    api_->clear_requests();
    // The three entries come down to one file: blanks around a path are trimmed, the duplicate is
    // dropped and the empty entry is ignored. With one file left, no "==>" header is sent.
    const auto texts = run_to_end(files_args("f", 1, R"([" /var/log/app.log ","/var/log/app.log",""])",
                                             R"(,"lines":2,"container":"app")"),
                                  1);
    // Two lines of history are asked for, so "1" is left out and the other two arrive as one
    // message. The appended "4" is a message of its own, and the notice comes because the world
    // lets tail end.
    EXPECT_EQ(texts, (std::vector<std::string>{"2\nxy\n", "4\n", kTailEnded}));
    const auto seen = exec_requests();
    // Two execs make one follow. The first asks tail for zero lines without -F, so it prints no
    // content and ends at once; the second is the real follow. In both, "--" keeps the path from
    // being read as an option.
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].at("query"),
              "stdout=true&stderr=true&container=app&command=tail&command=-n&command=0&command=--&command=/"
              "var/log/app.log");
    EXPECT_EQ(seen[1].at("query"),
              "stdout=true&stderr=true&container=app&command=tail&command=-n&command=2&command=-F&command=--"
              "&command=/var/log/app.log");

    struct Case {
        std::string extra;
        std::string count;
    };
    std::uint32_t channel_id = 1;
    // A missing or null line count means 500, zero is kept as zero, and 200000 is lowered to the
    // ceiling of 100000.
    for (const Case& c : std::vector<Case>{{"", "500"},
                                           {R"(,"lines":null)", "500"},
                                           {R"(,"lines":0)", "0"},
                                           {R"(,"lines":200000)", "100000"}}) {
        api_->clear_requests();
        // Each round listens on a new channel, 2 to 5, so that waiting for the end concerns this
        // run and not one that has already ended. The stream id "f" can be used again because its
        // earlier follow is over.
        ++channel_id;
        run_to_end(files_args("f", channel_id, R"(["/var/log/app.log"])", c.extra), channel_id);
        const auto follow = exec_requests();
        ASSERT_EQ(follow.size(), 2U);
        // The search includes the arguments on both sides of the number, so a longer count that
        // merely contains the expected digits does not match.
        EXPECT_NE(std::string(follow[1].at("query").as_string())
                      .find("&command=-n&command=" + c.count + "&command=-F"),
                  std::string::npos)
            << c.extra;
    }
}

// A command whose connection breaks (a broken frame) or ends before its Status is not taken as
// complete: the scan is refused with why, a file shown once and a follow end with the error.
TEST_F(PodFiles, OutputCutShortIsAnErrorNotAnEnd) {
    const std::string broken_frame = "The API server sent a WebSocket frame with reserved bits set";
    const std::string cut_off(k8s::kExecCutOff);
    struct Case {
        std::string cut;
        std::string why;
    };
    std::uint32_t channel_id = 0;
    open_cluster();
    // "frame" breaks the connection with an invalid WebSocket frame, while "close" ends it without
    // the closing Status. Every command below has to report the matching reason.
    for (const Case& c : std::vector<Case>{{"frame", broken_frame}, {"close", cut_off}}) {
        set_pod(R"({"programs":["sh"],"scan":"o 120 1700000000 /var/log/app.log\n","cut":")" + c.cut +
                R"("})");
        const auto rows = harness_->call("k8s_log_files", R"({"key":"c1","namespace":"shop","pod":"web"})");
        EXPECT_FALSE(rows.resolved) << c.cut << ": " << rows.json;
        // The row that did arrive is well formed, yet the scan returns no partial list. The reason
        // is serialized because the answer is JSON text, quotes included.
        EXPECT_EQ(rows.json, json::serialize(json::value(c.why))) << c.cut;

        set_pod(R"({"programs":["cat"],"files":{"/a.log":"one\n"},"cut":")" + c.cut + R"("})");
        ++channel_id;
        // The expected messages hold no "one": what cat printed before the cut is dropped and the
        // reason stands in its place.
        EXPECT_EQ(run_to_end(files_args("o", channel_id, R"(["/a.log"])"), channel_id),
                  (std::vector<std::string>{"\x01" + c.why + "\r\n", kNoTail}))
            << c.cut;

        set_pod(R"({"programs":["tail"],"files":{"/a.log":"1\n"},"append":["2\n"],"end":true,"cut":")" +
                c.cut + R"("})");
        ++channel_id;
        // A follow has already passed its lines on when the cut comes, so they stay. The reason
        // then replaces kTailEnded, although this world has "end":true.
        EXPECT_EQ(run_to_end(files_args("f", channel_id, R"(["/a.log"])"), channel_id),
                  (std::vector<std::string>{"1\n", "2\n", "\r\n\x01" + c.why + "\r\n"}))
            << c.cut;
    }
}

TEST_F(PodFiles, AnImageWithoutTailShowsEachFileOnceAndOneWithoutCatSaysSo) {
    set_pod(R"({"programs":["cat"],"files":{"/a.log":"one\ntwo\nthree","/b.log":"","/c.log":"x\r\ny\n"}})");
    open_cluster();
    // A single file gets no header. The last two of three lines are shown, each newline becomes
    // \r\n, and "three" gets a line end that the file itself lacks.
    EXPECT_EQ(run_to_end(files_args("o", 1, R"(["/a.log"])", R"(,"lines":2)"), 1),
              (std::vector<std::string>{"two\r\nthree\r\n", kNoTail}));
    // With several files each one is a message under its own header, in the order asked. A missing
    // file carries cat's error after the \x01 and does not stop the rest, and an empty file is
    // only its header. Every \n gains a \r even after an existing one, so "x\r\n" becomes
    // "x\r\r\n".
    EXPECT_EQ(run_to_end(files_args("o", 2, R"(["/a.log","/missing","/b.log","/c.log"])"), 2),
              (std::vector<std::string>{
                  "==> /a.log <==\r\none\r\ntwo\r\nthree\r\n",
                  std::string("==> /missing <==\r\n\x01") + "cat: /missing: No such file or directory\r\n",
                  "==> /b.log <==\r\n", "==> /c.log <==\r\nx\r\r\ny\r\n", kNoTail}));
    // Zero lines still names each file, so the headers arrive without content.
    EXPECT_EQ(run_to_end(files_args("o", 3, R"(["/a.log","/b.log"])", R"(,"lines":0)"), 3),
              (std::vector<std::string>{"==> /a.log <==\r\n", "==> /b.log <==\r\n", kNoTail}));

    set_pod(R"({"programs":[]})");
    EXPECT_EQ(run_to_end(files_args("o", 4, R"(["/a.log","/b.log"])"), 4),
              (std::vector<std::string>{kNeither}));
}

TEST_F(PodFiles, PathsAreCheckedFirstAndAFollowStopsOrGivesWayUnderItsId) {
    set_pod(R"({"programs":["tail"],"files":{"/a.log":"a\n"}})");
    open_cluster();
    std::string long_path = "/" + std::string(4096, 'x');
    struct Case {
        std::string paths;
        std::string text;
    };
    // Refused in turn are a relative path, a tab inside a path, a path of 4097 characters, a list
    // that is empty once its blanks are trimmed, and nine paths where eight are allowed.
    const std::vector<Case> cases = {
        {R"(["var/log"])", R"("var/log: give the full path inside the container, starting with /")"},
        {R"(["/a\tb"])", R"("That path cannot be a file name")"},
        {"[\"" + long_path + "\"]", R"("That path cannot be a file name")"},
        {R"([""," "])", R"("Choose at least one file")"},
        {R"(["/1","/2","/3","/4","/5","/6","/7","/8","/9"])", R"("Follow at most 8 files at once")"},
    };
    // With Kubernetes switched off, any later check would answer with a different text. Getting
    // the path messages here shows that the paths are looked at first.
    switch_kubernetes(false);
    for (const Case& c : cases) {
        const auto answer = harness_->call("k8s_logs_files", files_args("p", 9, c.paths));
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json, c.text) << c.paths;
    }
    switch_kubernetes(true);
    open_cluster();

    // A follow that runs on: stopped, it sends nothing more, not even the notice.
    auto running = harness_->channel(11);
    ASSERT_TRUE(harness_->call("k8s_logs_files", files_args("s", 11, R"(["/a.log"])")).resolved);
    // Waiting for the first message makes sure the stop meets a follow that is already running and
    // has delivered its file. This world has no "end", so only the stop can end the stream.
    ASSERT_TRUE(running->wait_until([](const Seen& s) { return s.messages == 1; }));
    ASSERT_TRUE(harness_->call("k8s_logs_stop", R"({"streamId":"s"})").resolved);
    ASSERT_TRUE(running->wait_until([](const Seen& s) { return s.ended; }));
    EXPECT_EQ(running->seen().first_texts, (std::vector<std::string>{"a\n"}));

    // A pod log and a file follow share the ids: each gives way to the other.
    api_->set_world(
        R"({"tokens":["good"],"pods_fs":{"shop/web":{"programs":["tail"],"files":{"/a.log":"a\n"}}},)"
        R"("logs":{"shop/web":{"lines":["l\n"],"hold":true}}})");
    // The log is held open by "hold":true and the tail has no "end", so neither stream would
    // finish by itself. When one of them ends below, the cause is the other starting under the id
    // "same".
    auto log = harness_->channel(12);
    auto file = harness_->channel(13);
    ASSERT_TRUE(
        harness_
            ->call(
                "k8s_logs",
                R"({"key":"c1","namespace":"shop","pod":"web","streamId":"same","onData":{"__channel":12}})")
            .resolved);
    ASSERT_TRUE(log->wait_until([](const Seen& s) { return s.messages == 1; }));
    ASSERT_TRUE(harness_->call("k8s_logs_files", files_args("same", 13, R"(["/a.log"])")).resolved);
    ASSERT_TRUE(log->wait_until([](const Seen& s) { return s.ended; }));
    ASSERT_TRUE(file->wait_until([](const Seen& s) { return s.messages == 1; }));
    // The second log needs a channel of its own, as the first log's channel has already ended.
    auto again = harness_->channel(14);
    ASSERT_TRUE(
        harness_
            ->call(
                "k8s_logs",
                R"({"key":"c1","namespace":"shop","pod":"web","streamId":"same","onData":{"__channel":14}})")
            .resolved);
    ASSERT_TRUE(file->wait_until([](const Seen& s) { return s.ended; }));
    // A follow that was replaced is as quiet as one that was stopped: its channel ends without the
    // tail-ended notice.
    EXPECT_EQ(file->seen().first_texts, (std::vector<std::string>{"a\n"}));
}

}  // namespace
}  // namespace quorv::k8s_test

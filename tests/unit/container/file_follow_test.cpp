// The follow loop against a scripted container and a recording sink: the probe's verdicts, live
// output passed on piece by piece and the end of a follow, files read once with their headers,
// error lines, links, the 16 MiB note and the final status line, and a page that closed its
// channel.
#include "container/file_follow.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "container/archive_read.hpp"
#include "runtime/runtime.hpp"
#include "tar_fixture.hpp"

namespace quorv::container {
namespace {

namespace asio = boost::asio;
using testing::make_tar;
using testing::TarEntry;
using Kind = TarEntry::Kind;

// A one-byte text, 0x01, that stands at the head of status and error lines so they can be told
// from file text. The read-once path strips the same byte out of file contents, so a file cannot
// produce such a line itself.
const std::string kMarker = "\x01";

// Builds the closing status line as the sink should get it. The leading CR LF puts it on a line of
// its own even when the last piece ended mid-line: status("x") is CR LF, 0x01, x, CR LF. Error
// lines about a single file have the marker but no CR LF in front.
std::string status(std::string_view text) {
    return "\r\n" + kMarker + std::string(text) + "\r\n";
}

// Plays back a fixed list of read results, in order. An entry is either a piece of output or an
// error, so a test can break the stream after any number of good pieces.
class ScriptedPieces final : public ContainerFiles::Pieces {
  public:
    explicit ScriptedPieces(std::deque<Result<std::optional<std::string>>> script)
        : script_(std::move(script)) {}
    asio::awaitable<Result<std::optional<std::string>>> next() override {
        // An empty optional means the output has ended. A used-up script keeps giving that answer,
        // so tests list only the pieces and need no explicit end.
        if (script_.empty()) co_return std::optional<std::string>{};
        // The entry is moved out before pop_front destroys it.
        auto front = std::move(script_.front());
        script_.pop_front();
        co_return front;
    }

  private:
    std::deque<Result<std::optional<std::string>>> script_;
};

// A container whose answers the test sets; it records what was asked.
class ScriptedFiles final : public ContainerFiles {
  public:
    // The default is a quiet probe with exit code 0, which leads to a live follow. Tests of the
    // read-once path have to replace it.
    Result<ExecOutput> probe = ExecOutput{0, ""};
    Result<bool> start_ok = true;
    // Any text here makes start() fail with Errc::refused and this message.
    std::string start_error;
    // Handed over by move in start(), so one script serves one start.
    std::deque<Result<std::optional<std::string>>> pieces;
    Result<bool> is_running = false;
    std::deque<bool> running_answers;  // answered first, before is_running
    // path -> archive bytes, or an error text (when the bytes start with "!").
    std::map<std::string, std::string> archives;

    // run() and start() write to the same log, so the probe is entry 0 and the live tail, if there
    // is one, is entry 1.
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> archive_paths;
    int inspections = 0;

    asio::awaitable<Result<ExecOutput>> run(std::vector<std::string> command,
                                            std::chrono::seconds limit) override {
        // EXPECT and not ASSERT: a failing ASSERT does a plain return, which a coroutine may not
        // contain.
        EXPECT_EQ(limit, kFollowProbeLimit);
        commands.push_back(std::move(command));
        co_return probe;
    }
    asio::awaitable<Result<std::unique_ptr<Pieces>>> start(std::vector<std::string> command) override {
        // Logged before the error check, so a refused start still shows up among the commands.
        commands.push_back(std::move(command));
        if (!start_error.empty()) co_return make_error(Errc::refused, start_error);
        co_return std::unique_ptr<Pieces>(std::make_unique<ScriptedPieces>(std::move(pieces)));
    }
    asio::awaitable<Result<bool>> running() override {
        ++inspections;
        // Queued answers are used up one per call, then is_running takes over. With {true, true}
        // and is_running false, the third inspection is the first to say stopped.
        if (!running_answers.empty()) {
            const bool answer = running_answers.front();
            running_answers.pop_front();
            co_return answer;
        }
        co_return is_running;
    }
    asio::awaitable<Result<std::string>> archive(std::string path) override {
        archive_paths.push_back(path);
        // The lookup compares the exact text of the path and does not resolve "..", so a key must
        // be spelled just as the code under test asks for it.
        const auto found = archives.find(path);
        // A path the test did not set up gets a 404 in the engine's wording, which is how the
        // tests make a missing file.
        if (found == archives.end())
            co_return make_error(Errc::refused,
                                 "Docker responded with status code 404: Could not find the file " + path +
                                     " in container c1");
        // The "!" is only a switch and is cut off, so the rest is the whole error message.
        if (found->second.starts_with("!")) co_return make_error(Errc::refused, found->second.substr(1));
        co_return found->second;
    }
};

class RecordingSink final : public FollowSink {
  public:
    std::vector<std::string> messages;
    // Compared with the number of messages kept. With accept = 1 the first send is stored and the
    // second is refused, and attempts then reads 2.
    std::size_t accept = SIZE_MAX;  // sends that succeed; later ones fail
    std::size_t attempts = 0;

    asio::awaitable<bool> send(std::string message) override {
        ++attempts;
        if (messages.size() >= accept) co_return false;
        messages.push_back(std::move(message));
        co_return true;
    }
};

class FileFollowTest : public ::testing::Test {
  protected:
    // Blocks until the follow has ended, so the sink and the logs are complete when it returns and
    // can be checked without waiting.
    void follow(std::vector<std::string> paths, std::uint32_t lines = 500) {
        rt_.block_on(follow_container_file(files, {std::move(paths), lines}, sink));
    }
    // The entry is called "x" whatever path the archive is stored under, so these tests also rely
    // on the reader not matching the entry's name against the path asked for.
    static std::string file(const std::string& content) { return make_tar({{Kind::file, "x", content}}); }
    static std::string link(const std::string& target) { return make_tar({{Kind::link, "x", target}}); }

    runtime::Runtime rt_{1, 1};
    ScriptedFiles files;
    RecordingSink sink;
};

// Each case offers both an archived file and a live piece, so the messages show which way was
// taken: "a\r\n" can only come from reading the file once, "live\n" only from the running tail.
TEST_F(FileFollowTest, TheProbeChoosesTheMode) {
    struct Case {
        const char* name;
        Result<ExecOutput> probe;
        std::vector<std::string> expected;  // the messages after the file's own (read-once) message
        bool follows;
    };
    // The wording of a refusal decides, not the fact of it: "not running", "paused" and a missing
    // tail fall back to reading once, while other errors end the follow with their own text. Exit
    // codes 126 and 127 are enough without any output. A tail that merely complains about a
    // missing file, with exit code 1, still leads to a follow.
    const std::vector<Case> cases = {
        {"refused, not running",
         make_error(Errc::refused, "Docker responded with status code 409: container abc is not running"),
         {"a\r\n", status(kReadOnceNotRunningText)},
         false},
        {"refused, paused",
         make_error(Errc::refused, "Container abc is paused, unpause the container before exec"),
         {"a\r\n", status(kReadOnceNotRunningText)},
         false},
        {"refused, no tail",
         make_error(Errc::refused,
                    "OCI runtime exec failed: exec: \"tail\": executable file not found in $PATH"),
         {"a\r\n", status(kReadOnceNoTailText)},
         false},
        {"refused, other",
         make_error(Errc::refused, "Docker responded with status code 404: No such container: c1"),
         {status("Docker responded with status code 404: No such container: c1")},
         false},
        {"no answer",
         make_error(Errc::timeout, "No answer within 15 seconds"),
         {status("No answer within 15 seconds")},
         false},
        {"output, no tail",
         ExecOutput{127, "exec: \"tail\": executable file not found in $PATH"},
         {"a\r\n", status(kReadOnceNoTailText)},
         false},
        {"exit 126", ExecOutput{126, ""}, {"a\r\n", status(kReadOnceNoTailText)}, false},
        {"exit 127", ExecOutput{127, ""}, {"a\r\n", status(kReadOnceNoTailText)}, false},
        {"output, not running",
         ExecOutput{std::nullopt, "container not running"},
         {"a\r\n", status(kReadOnceNotRunningText)},
         false},
        {"tail complains",
         ExecOutput{1, "tail: can't open '/var/log/a.log': No such file or directory\n"},
         {"live\n", status(kFollowStoppedText)},
         true},
        {"quiet", ExecOutput{0, ""}, {"live\n", status(kFollowStoppedText)}, true},
    };
    for (const Case& c : cases) {
        // Fresh objects for each case, because start() empties the pieces and the command log
        // would otherwise grow across cases.
        ScriptedFiles scripted;
        scripted.probe = c.probe;
        scripted.archives["/var/log/a.log"] = file("a\n");
        scripted.pieces.emplace_back(std::optional<std::string>("live\n"));
        RecordingSink recorded;
        rt_.block_on(follow_container_file(scripted, {{"/var/log/a.log"}, 500}, recorded));
        // This is the sink's full list. There is no "==>" header in it, since only one path was
        // asked for.
        EXPECT_EQ(recorded.messages, c.expected) << c.name;
        ASSERT_FALSE(scripted.commands.empty());
        // The probe has no -F, so it ends by itself, and -n 0 keeps it from printing file text.
        // The "--" closes the option list before the paths.
        EXPECT_EQ(scripted.commands[0], (std::vector<std::string>{"tail", "-n", "0", "--", "/var/log/a.log"}))
            << c.name;
        if (c.follows) {
            ASSERT_EQ(scripted.commands.size(), 2u) << c.name;
            EXPECT_EQ(scripted.commands[1],
                      (std::vector<std::string>{"tail", "-n", "500", "-F", "--", "/var/log/a.log"}))
                << c.name;
        } else {
            // Without a follow the probe stays the only command; the file's text then comes
            // through archive().
            EXPECT_EQ(scripted.commands.size(), 1u) << c.name;
        }
    }
}

// Pieces are neither joined, split at line ends nor rewritten: "one" goes out before its line feed
// has arrived, and "\n" does not become CR LF as it does when a file is read once. The header is
// tail's own output.
TEST_F(FileFollowTest, LiveOutputPassesPieceByPieceAndEndsOnStop) {
    files.pieces = {std::optional<std::string>("==> /a b.log <==\n"), std::optional<std::string>("one"),
                    std::optional<std::string>("\ntwo\n")};
    // Zero lines is a real request and reaches tail as "-n 0". Spaces and shell characters stay
    // inside one argument, with no quoting added.
    follow({"/a b.log", "/c;$(x).log"}, 0);
    EXPECT_EQ(files.commands.back(),
              (std::vector<std::string>{"tail", "-n", "0", "-F", "--", "/a b.log", "/c;$(x).log"}));
    EXPECT_EQ(sink.messages,
              (std::vector<std::string>{"==> /a b.log <==\n", "one", "\ntwo\n", status(kFollowStoppedText)}));
    // is_running is false by default, so the first inspection settles the matter and no second one
    // follows.
    EXPECT_EQ(files.inspections, 1);
}

// When tail ends but the container keeps running, the stop text would be untrue, so no status line
// is sent. The code gives up after the fifth inspection that still says running.
TEST_F(FileFollowTest, OutputEndingWhileTheContainerRunsEndsQuietly) {
    files.pieces = {std::optional<std::string>("x\n")};
    files.is_running = true;
    follow({"/x.log"});
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"x\n"}));
    EXPECT_EQ(files.inspections, 5);
}

// The output can end a moment before the engine reports the stop, so one "running" answer is not
// final. Two true answers and then is_running = false make three inspections, and the status line
// is sent.
TEST_F(FileFollowTest, AContainerSeenStoppingJustAfterTheOutputEndedCountsAsStopped) {
    files.pieces = {std::optional<std::string>("x\n")};
    files.running_answers = {true, true};
    follow({"/x.log"});
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"x\n", status(kFollowStoppedText)}));
    EXPECT_EQ(files.inspections, 3);
}

// An error in place of an answer does not lead to the quiet end; the page still gets the stop
// text. No pieces are scripted, so that line is the only message.
TEST_F(FileFollowTest, AFailedInspectionCountsAsStopped) {
    files.is_running = make_error(Errc::network, "The connection closed before the answer was complete.");
    follow({"/x.log"});
    EXPECT_EQ(sink.messages, (std::vector<std::string>{status(kFollowStoppedText)}));
}

TEST_F(FileFollowTest, StartAndReadFailuresEndWithTheirText) {
    files.start_error = "Docker responded with status code 500: boom";
    follow({"/x.log"});
    EXPECT_EQ(sink.messages,
              (std::vector<std::string>{status("Docker responded with status code 500: boom")}));

    // A second container, because files still has its start_error set.
    ScriptedFiles broken;
    broken.pieces = {std::optional<std::string>("a\n"),
                     make_error(Errc::io, "The connection closed before the answer was complete.")};
    RecordingSink recorded;
    rt_.block_on(follow_container_file(broken, {{"/x.log"}, 10}, recorded));
    EXPECT_EQ(
        recorded.messages,
        (std::vector<std::string>{"a\n", status("The connection closed before the answer was complete.")}));
    // A read error ends the follow with its own text, so nobody asks whether the container still
    // runs.
    EXPECT_EQ(broken.inspections, 0);
}

// The second send fails, and after that nothing more is tried: not piece "c", not a status line,
// not an inspection. That is why attempts is exactly 2.
TEST_F(FileFollowTest, AClosedChannelEndsTheFollowAtOnce) {
    files.pieces = {std::optional<std::string>("a"), std::optional<std::string>("b"),
                    std::optional<std::string>("c")};
    sink.accept = 1;
    follow({"/x.log"});
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"a"}));
    EXPECT_EQ(sink.attempts, 2u);
    EXPECT_EQ(files.inspections, 0);

    ScriptedFiles stopped;
    stopped.probe = make_error(Errc::refused, "container c1 is not running");
    stopped.archives["/a"] = file("a\n");
    stopped.archives["/b"] = file("b\n");
    RecordingSink closing;
    // The read-once path must stop the same way. The first message is refused, so "/b" is not even
    // fetched from the container.
    closing.accept = 0;
    rt_.block_on(follow_container_file(stopped, {{"/a", "/b"}, 10}, closing));
    EXPECT_EQ(closing.attempts, 1u);
    EXPECT_EQ(stopped.archive_paths, (std::vector<std::string>{"/a"}));
}

// Makes the probe fail with "not running", so the shared container is read once and ends with that
// reason. A test that builds its own ScriptedFiles has to set the probe again.
class ReadOnceTest : public FileFollowTest {
  protected:
    void SetUp() override { files.probe = make_error(Errc::refused, "container c1 is not running"); }
};

TEST_F(ReadOnceTest, EachFileIsOneMessageWithItsHeaderThenTheReason) {
    files.archives["/var/log/b.log"] = file("1\n2\n3\n\n\n");
    follow({"/var/log/a.log", "/var/log/b.log"}, 2);
    EXPECT_EQ(sink.messages, (std::vector<std::string>{
                                 "==> /var/log/a.log <==\r\n" + kMarker +
                                     "/var/log/a.log: no such file in the container\r\n",
                                 "==> /var/log/b.log <==\r\n2\r\n3\r\n", status(kReadOnceNotRunningText)}));
}

TEST_F(ReadOnceTest, TextIsCleanedAndLineFeedsBecomeCrLf) {
    struct Case {
        const char* name;
        std::string content;
        std::uint32_t lines;
        std::string expected;
    };
    // Only the line feed is replaced, so a CR LF file ends up with CR CR LF. A last line without a
    // line feed gets one. When nothing is left to show, an empty message is still sent ahead of
    // the status line. The marker literal is split in two because "\x01b" would be read as a
    // single hex escape.
    const std::vector<Case> cases = {
        {"marker removed",
         "a\x01"
         "b\n",
         10, "ab\r\n"},
        {"CR LF kept", "a\r\nb\r\n", 10, "a\r\r\nb\r\r\n"},
        {"blank tail dropped", "a\nb\n\n\n\n", 10, "a\r\nb\r\n"},
        {"last lines", "1\n2\n3\n4\n", 2, "3\r\n4\r\n"},
        {"no line count", "1\n2\n", 0, ""},
        {"empty file", "", 10, ""},
        {"no final line feed", "x\ny", 10, "x\r\ny\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedFiles scripted;
        scripted.probe = ExecOutput{127, ""};
        scripted.archives["/f"] = file(c.content);
        RecordingSink recorded;
        rt_.block_on(follow_container_file(scripted, {{"/f"}, c.lines}, recorded));
        EXPECT_EQ(recorded.messages, (std::vector<std::string>{c.expected, status(kReadOnceNoTailText)}))
            << c.name;
    }
}

TEST_F(ReadOnceTest, LinksAreFollowedFourTimesAtMost) {
    files.archives["/var/log/app.log"] = link("app-1.log");
    files.archives["/var/log/app-1.log"] = link("/data/app-2.log");
    files.archives["/data/app-2.log"] = link("../data/app-3.log");
    // A relative target is appended to the folder of the link, and ".." is left in place:
    // "/data/app-2.log" with "../data/app-3.log" gives this very key.
    files.archives["/data/../data/app-3.log"] = link("app-4.log");
    files.archives["/data/../data/app-4.log"] = file("end\n");
    follow({"/var/log/app.log"});
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"end\r\n", status(kReadOnceNotRunningText)}));
    // Four links and the file itself make five fetches, the most a chain may take.
    EXPECT_EQ(files.archive_paths.size(), 5u);

    ScriptedFiles chain;
    chain.probe = files.probe;
    // Here /l0 to /l5 are all links. /l0 to /l4 are fetched, and as the fifth is a link too, its
    // target /l5 is named in the error without being fetched.
    for (int i = 0; i < 6; ++i) chain.archives["/l" + std::to_string(i)] = link("l" + std::to_string(i + 1));
    RecordingSink recorded;
    rt_.block_on(follow_container_file(chain, {{"/l0"}, 10}, recorded));
    EXPECT_EQ(recorded.messages, (std::vector<std::string>{kMarker + "/l5: too many symlinks\r\n",
                                                           status(kReadOnceNotRunningText)}));
    EXPECT_EQ(chain.archive_paths.size(), 5u);
}

// The header keeps the path that was asked for, while the error names the one where the search
// ended: /link points to gone.log, so the line speaks of /gone.log.
TEST_F(ReadOnceTest, ErrorLinesNameThePathReached) {
    files.archives["/link"] = link("gone.log");
    files.archives["/dir"] = make_tar({{Kind::folder, "dir", ""}});
    files.archives["/nothing"] = make_tar({});
    files.archives["/refused"] = "!Docker responded with status code 500: the engine broke";
    // Also a 500, but its text says "no such file", so it is reported like a 404. The 500 above
    // has no such wording and is passed on unchanged.
    files.archives["/podman"] = "!Docker responded with status code 500: stat /x: no such file or directory";
    // Longer than one 512-byte tar block, so there is a full header block to reject.
    files.archives["/garbage"] = std::string(600, 'g');
    follow({"/link", "/dir", "/nothing", "/refused", "/podman"});
    // Five files and the status line. ASSERT, because the checks below index into the list.
    ASSERT_EQ(sink.messages.size(), 6u);
    EXPECT_EQ(sink.messages[0],
              "==> /link <==\r\n" + kMarker + "/gone.log: no such file in the container\r\n");
    EXPECT_EQ(sink.messages[1], "==> /dir <==\r\n" + kMarker + "That is a folder, not a file\r\n");
    EXPECT_EQ(sink.messages[2],
              "==> /nothing <==\r\n" + kMarker + "/nothing: no such file in the container\r\n");
    EXPECT_EQ(sink.messages[3], "==> /refused <==\r\n" + kMarker +
                                    "Docker responded with status code 500: the engine broke\r\n");
    EXPECT_EQ(sink.messages[4],
              "==> /podman <==\r\n" + kMarker + "/podman: no such file in the container\r\n");

    // Read directly, not through a follow. The exact sentence is left open; what counts is that
    // there is no content and that some error text is given.
    const ReadFile garbage = rt_.block_on(read_container_file(files, "/garbage"));
    EXPECT_FALSE(garbage.content);
    EXPECT_FALSE(garbage.error.empty());
}

TEST_F(ReadOnceTest, AHugeFileShowsTheLastLinesOfIts16MiBWithTheNote) {
    std::string big;
    big.reserve(20u * 1024 * 1024 + 100);
    // Stops at the first line that reaches 20 MiB, so the file runs well past the 16 MiB limit.
    for (int i = 0; big.size() < 20u * 1024 * 1024; ++i) big += "line " + std::to_string(i) + "\n";
    files.archives["/big.log"] = file(big);
    follow({"/big.log"}, 2);
    ASSERT_EQ(sink.messages.size(), 2u);
    // The 16 MiB cut falls inside a line: the last two lines are the one before and the cut one.
    const std::string head = big.substr(0, kArchiveFileLimit);
    const std::size_t last_lf = head.rfind('\n');
    // Searching from last_lf - 1 skips the line feed already found and gives the one before it.
    const std::size_t before = head.rfind('\n', last_lf - 1);
    const std::string expected_lines =
        head.substr(before + 1, last_lf - before - 1) + "\r\n" + head.substr(last_lf + 1) + "\r\n";
    // The note belongs to the file's own message, after the text and with the marker, which is why
    // the sink holds two messages and not three.
    EXPECT_EQ(sink.messages[0], expected_lines + kMarker + std::string(kFileCutNote) + "\r\n");
}

TEST(FollowLineCount, DefaultAndCap) {
    EXPECT_EQ(follow_line_count(std::nullopt), 500u);
    // Zero is kept and is not the same as no value, which gives 500.
    EXPECT_EQ(follow_line_count(0u), 0u);
    EXPECT_EQ(follow_line_count(250000u), 100000u);
    EXPECT_EQ(follow_line_count(100000u), 100000u);
    EXPECT_EQ(follow_line_count(42u), 42u);
}

TEST(FollowInput, PathsAreCheckedAndTheLineCountSet) {
    // Paths are trimmed before duplicates are looked for, so " /var/log/a.log " and
    // "/var/log/a.log" become one. Blank entries are dropped and the order stays.
    const auto input = follow_input({" /var/log/a.log ", "/var/log/a.log", "", "/b"}, 250000u);
    ASSERT_TRUE(input.ok()) << input.error().message;
    EXPECT_EQ(input->paths, (std::vector<std::string>{"/var/log/a.log", "/b"}));
    EXPECT_EQ(input->lines, 100000u);
    EXPECT_EQ(follow_input({"/a"}, std::nullopt)->lines, 500u);

    // Blank entries are gone before the count, so { " ", "" } gets the same sentence as an empty
    // list. Nine different paths are one more than allowed.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{}, "Choose at least one file"},
        {{" ", ""}, "Choose at least one file"},
        {{"var/log/x.log"}, "var/log/x.log: give the full path inside the container, starting with /"},
        {{"/a\tb"}, "That path cannot be a file name"},
        {{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"}, "Follow at most 8 files at once"},
    };
    for (const auto& [paths, sentence] : refused) {
        const auto checked = follow_input(paths, 10u);
        ASSERT_FALSE(checked.ok()) << sentence;
        EXPECT_EQ(checked.error().message, sentence);
    }
}

}  // namespace
}  // namespace quorv::container

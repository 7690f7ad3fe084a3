// The console output never holds up the thread that logs: when its reader stops reading, lines
// are dropped and counted, and the count is reported once the reader reads again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <string>

#include "logging/subscriber.hpp"

namespace quorv::logging {
namespace {

using namespace std::chrono_literals;

// A line has about 110 bytes, so this makes over 2 MB, far more than a pipe (64 KiB by default on
// Linux) or a socket holds. The output is sure to fill up while nobody reads.
constexpr int kLines = 20000;

struct Ends {
    int read = -1;
    int write = -1;
};

Ends make_pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {fds[0], fds[1]};
}

Ends make_socket_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {fds[0], fds[1]};
}

// Everything the reader can read now.
std::string drain(int fd) {
    std::string out;
    // The write end is still open, so a blocking read would wait for more once the buffer is
    // empty. With O_NONBLOCK it fails instead and ends the loop; the saved flags are put back
    // afterwards.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::fcntl(fd, F_SETFL, flags);
    return out;
}

struct Case {
    const char* name;
    Ends (*make)();
};

class ConsoleSink : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleSink, AReaderThatStopsReadingNeverBlocksTheLoggingThread) {
    const Ends ends = GetParam().make();
    std::FILE* stream = ::fdopen(ends.write, "w");
    ASSERT_NE(stream, nullptr);
    std::string received;
    {
        // The block ends the sink's life before fclose() below takes its stream away.
        StdioSink sink(stream);
        const std::string padding(100, 'x');
        // Writing on a thread of its own turns a blocked write into a timeout that the test can
        // see.
        auto writer = std::async(std::launch::async, [&] {
            for (int i = 0; i < kLines; ++i)
                sink.write_line("line " + std::to_string(i) + " " + padding + "\n");
        });
        // Nobody reads while the lines are written.
        const bool finished = writer.wait_for(30s) == std::future_status::ready;
        // A blocked writer would also hang the future's destructor, so the output is drained until
        // the writer is through; the test then fails instead of hanging.
        if (!finished) {
            while (writer.wait_for(10ms) != std::future_status::ready) received += drain(ends.read);
        }
        EXPECT_TRUE(finished) << "the writing thread was blocked by the full output";
        received += drain(ends.read);
        sink.write_line("after the reader came back\n");
        received += drain(ends.read);
    }
    std::fclose(stream);
    ::close(ends.read);

    // Every line arrived whole or not at all; the dropped ones were counted before the next line.
    const std::regex whole("^line [0-9]+ x{100}$");
    const std::regex notice(
        "^([0-9]+) log lines? (was|were) not written to the console: its output was full$");
    int delivered = 0;
    // Stays -1 when no notice arrives, which fails the ASSERT_GT below.
    long long dropped = -1;
    std::string last;
    std::size_t start = 0;
    for (std::size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = received.substr(start, end - start);
        std::smatch m;
        if (std::regex_match(line, whole)) {
            ++delivered;
        } else if (std::regex_match(line, m, notice)) {
            dropped = std::stoll(m[1]);
        } else if (line != "after the reader came back") {
            ADD_FAILURE() << "a line came through broken: " << line.substr(0, 80);
        }
        last = line;
    }
    // After the loop, start is just past the last line feed, so it equals the size only when no
    // partial line follows.
    EXPECT_EQ(start, received.size()) << "the output ends in the middle of a line";
    EXPECT_EQ(last, "after the reader came back");
    ASSERT_GT(dropped, 0) << "no notice of the dropped lines";
    // No line may vanish uncounted: with 600 lines delivered, the notice has to say 19400.
    EXPECT_EQ(delivered + dropped, kLines);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ConsoleSink,
                         ::testing::Values(Case{"pipe", &make_pipe}, Case{"socket", &make_socket_pair}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorv::logging

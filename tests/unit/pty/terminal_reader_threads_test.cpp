// Terminal readers on the runtime's shared workers, as the application runs them: output and the
// stop arrive together, so that a reader's wait on its output and its wait on the stop often end
// at once on two workers. Every reader must end cleanly, with the output or without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "pty/terminal_transport.hpp"
#include "runtime/runtime.hpp"

namespace quorv::pty {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr int kRounds = 400;
constexpr int kReaders = 8;

struct Reader {
    platform::UniqueFd output;  // the writing end of what the reader reads
    ReaderEnds ends;
    std::future<bool> done;  // true once a read ended with the output or its end
};

// The reads until the output's end: a stopped reader ends so, a running one gives the byte first.
asio::awaitable<bool> read_to_end(stream::Transport& transport) {
    for (;;) {
        Result<std::optional<stream::Chunk>> got = co_await transport.read();
        if (!got) co_return false;
        if (!*got) co_return true;
    }
}

TEST(PtyTerminalReaderThreads, OutputAndStopArrivingTogetherOnSeveralWorkersEndCleanly) {
    runtime::Runtime rt(4, 1);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Reader> readers(kReaders);
        for (Reader& r : readers) {
            int fds[2];
            ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
            r.output = platform::UniqueFd(fds[1]);
            auto ends = make_terminal_transport(platform::UniqueFd(fds[0]));
            ASSERT_TRUE(ends.ok()) << ends.message();
            r.ends = std::move(*ends);
            r.done = asio::co_spawn(rt.executor(), read_to_end(*r.ends.transport), asio::use_future);
        }
        // Let the readers reach their waits now and then, not always.
        if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200 + round % 7 * 50));
        for (Reader& r : readers) {
            const char byte = 'x';
            ASSERT_EQ(::write(r.output.get(), &byte, 1), 1);
            r.ends.stop->raise();
        }
        for (Reader& r : readers) {
            ASSERT_EQ(r.done.wait_for(60s), std::future_status::ready) << "round " << round;
            EXPECT_TRUE(r.done.get()) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace quorv::pty

// A terminal's reader reads ahead of its output pump on a thread of its own: a program goes on
// writing while the pump is busy, but no further than the read-ahead, so a pump that stops
// reading (its flow window holds) holds the program by the terminal's own buffer. What was read
// ahead arrives whole and in order, and a stop ends a reader that waits for room or reads a flood.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty/terminal_transport.hpp"
#include "runtime/runtime.hpp"

namespace quorv::pty {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr int kPipeBytes = 64 * 1024;

struct Program {
    platform::UniqueFd output;  // the program's side: what it writes the reader reads
    ReaderEnds ends;
};

Program start_reader() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    EXPECT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes), kPipeBytes);
    Program program;
    program.output = platform::UniqueFd(fds[1]);
    auto ends = make_terminal_transport(platform::UniqueFd(fds[0]));
    EXPECT_TRUE(ends.ok()) << ends.message();
    if (ends) program.ends = std::move(*ends);
    return program;
}

// Byte i of the program's output.
std::uint8_t byte_at(std::size_t i) {
    return static_cast<std::uint8_t>('a' + (i * 7 + i / 4096) % 26);
}

// Writes `count` bytes of the program's output from `from` on, waiting for room as a program
// does (for 30 s at most); the bytes written.
std::size_t write_exactly(int fd, std::size_t from, std::size_t count) {
    std::vector<std::uint8_t> piece(4096);
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    std::size_t at = from;
    while (at < from + count && std::chrono::steady_clock::now() < give_up) {
        const std::size_t size = std::min(piece.size(), from + count - at);
        for (std::size_t i = 0; i < size; ++i) piece[i] = byte_at(at + i);
        const ssize_t n = ::write(fd, piece.data(), size);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN) ADD_FAILURE() << "write: " << errno;
        pollfd room{fd, POLLOUT, 0};
        (void)::poll(&room, 1, 100);
    }
    return at - from;
}

// Writes the program's output from `from` on until the pipe stays full for half a second (nobody
// reads it any more); the bytes written. A reader that is late only makes the count smaller.
std::size_t write_until_held(int fd, std::size_t from) {
    std::vector<std::uint8_t> piece(4096);
    std::size_t at = from;
    for (;;) {
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = byte_at(at + i);
        const ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN) ADD_FAILURE() << "write: " << errno;
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, 500) == 0) return at - from;
    }
}

asio::awaitable<std::string> read_bytes(stream::Transport& transport, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        auto got = co_await transport.read();
        if (!got || !*got) break;
        out.append((*got)->bytes.begin(), (*got)->bytes.end());
    }
    co_return out;
}

asio::awaitable<bool> reads_the_end(stream::Transport& transport) {
    auto got = co_await transport.read();
    co_return got.ok() && !got->has_value();
}

// Reads until the end; false on a failure or when more than `at_most` bytes come first.
asio::awaitable<bool> reads_to_the_end(stream::Transport& transport, std::size_t at_most) {
    std::size_t bytes = 0;
    for (;;) {
        auto got = co_await transport.read();
        if (!got) co_return false;
        if (!*got) co_return true;
        bytes += (*got)->bytes.size();
        if (bytes > at_most) co_return false;
    }
}

TEST(PtyTerminalReadAhead, AProgramGoesOnWhileThePumpIsBusyButNoFurtherThanTheReadAhead) {
    runtime::Runtime rt(2, 1);
    Program program = start_reader();
    ASSERT_NE(program.ends.transport, nullptr);

    // Nobody takes the output: the program still writes more than the pipe holds, the reader
    // reading it ahead; then the reader stops and the pipe fills.
    const std::size_t ahead = kPipeBytes + 4 * kChunkBytes;
    ASSERT_EQ(write_exactly(program.output.get(), 0, ahead), ahead) << "the reader read ahead of the pump";
    const std::size_t held = ahead + write_until_held(program.output.get(), ahead);
    EXPECT_LE(held, kPipeBytes + kReadAheadBytes + kChunkBytes) << "the read-ahead is bounded";

    // Taking what was read lets the program go on; everything arrives in order.
    auto first = asio::co_spawn(rt.executor(), read_bytes(*program.ends.transport, held), asio::use_future);
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    const std::string got = first.get();
    ASSERT_EQ(got.size(), held);
    const std::size_t more = 2 * kPipeBytes;
    ASSERT_EQ(write_exactly(program.output.get(), held, more), more)
        << "the program went on once the pump read";
    auto second = asio::co_spawn(rt.executor(), read_bytes(*program.ends.transport, more), asio::use_future);
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    const std::string rest = got + second.get();
    ASSERT_EQ(rest.size(), held + more);
    for (std::size_t i = 0; i < rest.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(rest[i]), byte_at(i)) << "byte " << i;

    // The end of the program's output is the end of the reads.
    program.output.reset();
    auto end = asio::co_spawn(rt.executor(), reads_the_end(*program.ends.transport), asio::use_future);
    ASSERT_EQ(end.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(end.get());
}

// Reads a flood in order until `stop_after` bytes came, raises the stop, then reads on to the end;
// the bytes read, or none when a byte was out of order or a read failed.
asio::awaitable<std::optional<std::size_t>> read_flood_then_stop(stream::Transport& transport,
                                                                 StopSignal& stop, std::size_t stop_after) {
    std::size_t at = 0;
    bool stopped = false;
    for (;;) {
        auto got = co_await transport.read();
        if (!got) co_return std::nullopt;
        if (!*got) co_return at;
        for (const std::uint8_t b : (*got)->bytes) {
            if (b != byte_at(at)) co_return std::nullopt;
            ++at;
        }
        if (!stopped && at >= stop_after) {
            stopped = true;
            stop.raise();
        }
    }
}

TEST(PtyTerminalReadAhead, AFloodArrivesInOrderAndAStopEndsItsReader) {
    runtime::Runtime rt(2, 1);
    Program program = start_reader();
    ASSERT_NE(program.ends.transport, nullptr);
    // The program writes without a pause for as long as it is let (30 s at most), so the reader
    // mostly finds more output after each chunk and reads on without waiting on the terminal.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<std::uint8_t> piece(4096);
        std::size_t at = 0;
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (!done.load() && std::chrono::steady_clock::now() < give_up) {
            for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = byte_at(at + i);
            const ssize_t n = ::write(program.output.get(), piece.data(), piece.size());
            if (n > 0) {
                at += static_cast<std::size_t>(n);
                continue;
            }
            pollfd room{program.output.get(), POLLOUT, 0};
            (void)::poll(&room, 1, 100);
        }
    });
    auto read = asio::co_spawn(rt.executor(),
                               read_flood_then_stop(*program.ends.transport, *program.ends.stop, 8u << 20),
                               asio::use_future);
    const bool ended = read.wait_for(30s) == std::future_status::ready;
    done.store(true);
    writer.join();
    ASSERT_TRUE(ended) << "a stop ends the reads of a flood";
    const auto bytes = read.get();
    ASSERT_TRUE(bytes.has_value()) << "the flood arrived whole and in order";
    EXPECT_GE(*bytes, std::size_t{8u << 20});
    // The reader's thread ends with the transport.
    program.ends.transport.reset();
}

TEST(PtyTerminalReadAhead, AStopEndsAReaderWaitingForRoomAndItsReads) {
    runtime::Runtime rt(2, 1);
    for (const bool destroy_only : {false, true}) {
        Program program = start_reader();
        ASSERT_NE(program.ends.transport, nullptr);
        const std::size_t held = write_until_held(program.output.get(), 0);
        if (!destroy_only) {
            program.ends.stop->raise();
            auto end = asio::co_spawn(rt.executor(), reads_to_the_end(*program.ends.transport, held),
                                      asio::use_future);
            ASSERT_EQ(end.wait_for(30s), std::future_status::ready);
            EXPECT_TRUE(end.get()) << "a stopped reader comes to the end of its reads";
        }
        // The reader's thread ends with the transport, also while it waits for room.
        program.ends.transport.reset();
    }
}

}  // namespace
}  // namespace quorv::pty

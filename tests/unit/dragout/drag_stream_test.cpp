// The reading rules of a dragged file's stream over the chunk pipe: partial chunks kept for the
// next read, a clean end, a broken transfer that is never read as a complete file, a full pipe
// that holds the sender without a thread, and a reader that leaves.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "dragout/chunk_queue.hpp"
#include "dragout/drag_file_stream.hpp"
#include "runtime/runtime.hpp"

namespace quorv::dragout {
namespace {

using namespace std::chrono_literals;

class DragStreamTest : public ::testing::Test {
  protected:
    // Holds the test thread until the queue takes the chunk, so a send into a full queue must be
    // spawned instead. False means the chunk was refused, as it is once the reader has gone.
    bool send(ChunkQueue& q, std::string chunk) { return rt_.block_on(q.send(std::move(chunk))); }

    // Cuts the buffer to the bytes delivered. An error counts as a test failure here, so tests
    // that expect one call s.read themselves.
    std::string read(DragFileStream& s, std::size_t n) {
        std::string buf(n, '\0');
        auto got = s.read(std::span<char>(buf.data(), buf.size()));
        EXPECT_TRUE(got) << got.message();
        buf.resize(got ? *got : 0);
        return buf;
    }

    runtime::Runtime rt_{1, 1};
};

TEST_F(DragStreamTest, ReadsFillTheBufferAcrossChunksAndKeepTheRest) {
    auto q = std::make_shared<ChunkQueue>();
    ASSERT_TRUE(send(*q, "abc"));
    ASSERT_TRUE(send(*q, "defgh"));
    // An empty chunk must not pass for the end: the read of "ghij" has to go past it to reach
    // "ij".
    ASSERT_TRUE(send(*q, ""));
    ASSERT_TRUE(send(*q, "ij"));
    q->finish(ok_status());
    DragFileStream s("f.txt", 10, q);
    EXPECT_EQ(read(s, 0), "");
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(read(s, 4), "abcd");
    // The read before took "abc" and the "d" of "defgh". The rest was kept, so this one gives "ef"
    // and the position becomes 4 + 2 = 6.
    EXPECT_EQ(read(s, 2), "ef");
    EXPECT_EQ(s.position(), 6u);
    EXPECT_EQ(read(s, 100), "ghij");  // fewer than asked: the end
    EXPECT_EQ(read(s, 100), "");
    EXPECT_EQ(read(s, 100), "");
    EXPECT_EQ(s.position(), 10u);
    EXPECT_EQ(s.name(), "f.txt");
    EXPECT_EQ(s.size(), 10u);
}

TEST_F(DragStreamTest, ABrokenTransferIsAnErrorAfterTheBytesThatCame) {
    auto q = std::make_shared<ChunkQueue>();
    ASSERT_TRUE(send(*q, "xy"));
    q->finish(make_error("IO error: the remote file sent nothing for 30 seconds."));
    q->finish(ok_status());  // only the first end counts
    DragFileStream s("f", 100, q);
    EXPECT_EQ(read(s, 10), "xy");
    // The error must last: an empty second read would look like the clean end of a complete file.
    for (int i = 0; i < 2; ++i) {
        std::array<char, 8> buf{};
        auto failed = s.read(buf);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.message(), "IO error: the remote file sent nothing for 30 seconds.");
    }
    EXPECT_EQ(s.position(), 2u);
}

TEST_F(DragStreamTest, ASenderDroppedWithoutAnEndBreaksTheFile) {
    auto q = std::make_shared<ChunkQueue>();
    {
        // The sender is destroyed at the end of this scope without reporting an end, which the
        // reader must see as an error after the queued chunk.
        ChunkSender sender(q);
        ASSERT_TRUE(rt_.block_on(sender.send("partial")));
    }
    DragFileStream s("f", 100, q);
    EXPECT_EQ(read(s, 100), "partial");
    std::array<char, 8> buf{};
    auto failed = s.read(buf);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "The transfer stopped before the end of the file.");
}

TEST_F(DragStreamTest, AFullPipeHoldsTheSenderUntilTheReaderTakesAChunk) {
    auto q = std::make_shared<ChunkQueue>(2);
    ASSERT_TRUE(send(*q, "1"));
    ASSERT_TRUE(send(*q, "2"));
    std::promise<bool> third;
    auto sent = third.get_future();
    // The queue and the promise are passed as parameters because a coroutine keeps its parameters
    // in its own frame. Captures would be gone with the temporary lambda while the send still
    // waits.
    boost::asio::co_spawn(
        rt_.executor(),
        [](std::shared_ptr<ChunkQueue> q, std::promise<bool> done) -> boost::asio::awaitable<void> {
            done.set_value(co_await q->send("3"));
        }(q, std::move(third)),
        boost::asio::detached);
    EXPECT_EQ(sent.wait_for(200ms), std::future_status::timeout);
    // The runtime's only worker is not held by the waiting sender.
    EXPECT_EQ(rt_.block_on([]() -> boost::asio::awaitable<int> { co_return 7; }()), 7);
    DragFileStream s("f", 3, q);
    // Taking "1" frees one of the two places, which lets the waiting send of "3" finish.
    EXPECT_EQ(read(s, 1), "1");
    ASSERT_EQ(sent.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(sent.get());
    q->finish(ok_status());
    EXPECT_EQ(read(s, 10), "23");
}

TEST_F(DragStreamTest, AReaderThatLeavesFailsTheNextSendAndFreesAWaitingOne) {
    auto q = std::make_shared<ChunkQueue>(1);
    ASSERT_TRUE(send(*q, "1"));
    std::promise<bool> second;
    auto sent = second.get_future();
    boost::asio::co_spawn(
        rt_.executor(),
        [](std::shared_ptr<ChunkQueue> q, std::promise<bool> done) -> boost::asio::awaitable<void> {
            done.set_value(co_await q->send("2"));
        }(q, std::move(second)),
        boost::asio::detached);
    EXPECT_EQ(sent.wait_for(100ms), std::future_status::timeout);
    { DragFileStream s("f", 2, q); }  // dropped unread
    ASSERT_EQ(sent.wait_for(30s), std::future_status::ready);
    // Nobody took "1", so it is the end of the stream object, not a free place, that wakes the
    // waiting send with false.
    EXPECT_FALSE(sent.get());
    EXPECT_FALSE(send(*q, "3"));
    EXPECT_TRUE(q->reader_has_gone());
}

TEST_F(DragStreamTest, AReadWaitsForTheNextChunkOnItsOwnThread) {
    auto q = std::make_shared<ChunkQueue>();
    DragFileStream s("f", 5, q);
    std::string got;
    // The read blocks while the queue is empty, so it needs a thread other than the one that
    // sends.
    std::thread reader([&] { got = read(s, 5); });
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(send(*q, "hel"));
    ASSERT_TRUE(send(*q, "lo"));
    // The queue is never finished: the read returns because five bytes fill its buffer.
    reader.join();
    EXPECT_EQ(got, "hello");
}

}  // namespace
}  // namespace quorv::dragout

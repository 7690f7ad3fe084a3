// Fetching dragged files from a real sshd: exact bytes, hostile names and empty files arrive
// whole; a FIFO nobody writes, a missing or unreadable file and a connection cut midway end as
// errors, never as a complete file, and leave an earlier copy at the target and no temporary
// file; a reader that leaves ends the transfer; a fetch does not wait for the connection's lock.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "client_fixture.hpp"
#include "dragout/drag_file_stream.hpp"
#include "dragout/drag_transfer.hpp"
#include "dragout/staged_fetch.hpp"
#include "peers/process.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::client::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string random_bytes(std::size_t n) {
    std::mt19937 gen(42);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

class DragFetchTest : public LoggedInPeerTest {
  protected:
    void SetUp() override {
        LoggedInPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The remote side (the unprivileged login user) reads from here; this side writes there.
        remote_ = std::make_unique<testpeers::TempDir>("quorv-drag-remote");
        ASSERT_EQ(::chmod(remote_->path().c_str(), 0755), 0);
        local_ = home_.root() / "local";
        fs::create_directories(local_);
    }

    fs::path remote_file(const std::string& name, const std::string& content, mode_t mode = 0644) {
        auto p = remote_->path() / name;
        std::ofstream(p, std::ios::binary) << content;
        ::chmod(p.c_str(), mode);
        return p;
    }

    Status fetch(const fs::path& remote, const fs::path& target, std::chrono::seconds idle = 30s) {
        return rt_.block_on(dragout::fetch_to_file(handle_, remote.string(), target, idle));
    }

    // Names in the local folder besides the target (temporary files left behind).
    std::vector<std::string> leftovers(const fs::path& target) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(target.parent_path())) {
            if (e.path() != target) out.push_back(e.path().filename().string());
        }
        return out;
    }

    quorv::test::TempHome home_;
    std::unique_ptr<testpeers::TempDir> remote_;
    fs::path local_;
};

TEST_F(DragFetchTest, FilesArriveByteForByteWhateverTheirNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"binary.bin", random_bytes(300 * 1024 + 7)},
        {"it's $x `y` -rf \"q\"", "quoted\n"},
        {"two  spaces -> here", "arrow"},
        {"new\nline", "nl"},
        {".hidden", "dot"},
        {"empty", ""},
    };
    for (const auto& [name, content] : cases) {
        const auto remote = remote_file(name, content);
        const auto target = local_ / "copy";
        ASSERT_TRUE(fetch(remote, target)) << name;
        EXPECT_EQ(quorv::test::read_file(target), content) << name;
        EXPECT_TRUE(leftovers(target).empty()) << name;
        fs::remove(target);
    }
}

// While the connection's lock is held (as it is while a session channel's open waits for a slow
// server's answer), a dragged file is still fetched: its channel's open does not wait behind that
// one.
TEST_F(DragFetchTest, AFetchRunsWhileTheConnectionsLockIsHeld) {
    const auto remote = remote_file("locked.bin", "fetched beside the lock");
    const auto target = local_ / "locked.bin";
    auto held = handle_->lock.try_lock();
    ASSERT_TRUE(held.has_value());
    auto fetching = std::async(std::launch::async, [&] { return fetch(remote, target); });
    // Let go of the lock before a waiting fetch's thread is joined, also when a check fails.
    struct Release {
        std::optional<runtime::AsyncMutex::Guard>& held;
        ~Release() { held->unlock(); }
    } release{held};
    ASSERT_EQ(fetching.wait_for(20s), std::future_status::ready)
        << "the fetch waited for the connection's lock";
    const Status fetched = fetching.get();
    ASSERT_TRUE(fetched) << fetched.message();
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fetched beside the lock");
}

TEST_F(DragFetchTest, AFifoNobodyWritesEndsAsAnErrorAndKeepsTheOldCopy) {
    const auto fifo = remote_->path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const auto target = local_ / "pipe";
    quorv::test::write_file(target, "old copy");
    auto fetched = fetch(fifo, target, 1s);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.message(), "IO error: the remote file sent nothing for 1 seconds.");
    EXPECT_EQ(quorv::test::read_file(target), "old copy");
    EXPECT_TRUE(leftovers(target).empty());
    // Let the remote reader go.
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
}

TEST_F(DragFetchTest, MissingAndUnreadableFilesFailWithTheRemoteReason) {
    const auto target = local_ / "t";
    auto missing = fetch(remote_->path() / "absent", target);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("No such file or directory"), std::string::npos) << missing.message();
    EXPECT_EQ(missing.message().rfind("IO error: ", 0), 0u) << missing.message();
    EXPECT_FALSE(fs::exists(target));

    const auto secret = remote_file("secret", "not yours", 0600);  // root's; the login user cannot read it
    auto unreadable = fetch(secret, target);
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.message().find("Permission denied"), std::string::npos) << unreadable.message();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(leftovers(target).empty());
}

TEST_F(DragFetchTest, AConnectionCutMidwayIsAnErrorNotAShortFile) {
    const auto remote = remote_file("big", random_bytes(8 * 1024 * 1024));
    auto queue = std::make_shared<dragout::ChunkQueue>(2);
    auto done = boost::asio::co_spawn(
        rt_.executor(), dragout::run_drag_transfer(handle_, remote.string(), dragout::ChunkSender(queue)),
        boost::asio::use_future);
    dragout::DragFileStream stream("big", 0, queue);
    std::string buf(1024, '\0');
    auto first = stream.read(buf);
    ASSERT_TRUE(first);
    ASSERT_GT(*first, 0u);
    client_->disconnect();
    Status end = ok_status();
    for (;;) {
        auto n = stream.read(buf);
        if (!n) {
            end = std::move(n).error();
            break;
        }
        ASSERT_GT(*n, 0u) << "the stream ended as if the file were complete";
    }
    EXPECT_FALSE(end);
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(done.get());
}

TEST_F(DragFetchTest, AReaderThatLeavesEndsTheTransfer) {
    const auto remote = remote_file("big", random_bytes(4 * 1024 * 1024));
    auto queue = std::make_shared<dragout::ChunkQueue>(2);
    auto done = boost::asio::co_spawn(
        rt_.executor(), dragout::run_drag_transfer(handle_, remote.string(), dragout::ChunkSender(queue)),
        boost::asio::use_future);
    {
        dragout::DragFileStream stream("big", 0, queue);
        std::string buf(10, '\0');
        ASSERT_TRUE(stream.read(buf));
    }
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    auto outcome = done.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.message(), "IO error: drop cancelled");
}

TEST(DragFetchCommand, PathsAreQuotedAndNeverTakenForOptions) {
    EXPECT_EQ(dragout::drag_fetch_command("/tmp/a b"), "base64 -- '/tmp/a b'");
    EXPECT_EQ(dragout::drag_fetch_command("-rf"), "base64 -- '-rf'");
    EXPECT_EQ(dragout::drag_fetch_command("it's"), R"(base64 -- 'it'\''s')");
}

}  // namespace
}  // namespace quorv::ssh::client::test

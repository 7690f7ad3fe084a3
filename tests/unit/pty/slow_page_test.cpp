// A local terminal's flood shown by a page that is busy at first: the page gets all of it, in
// order, and what the terminal read while the page was far behind comes in events larger than one
// read of the terminal, not in a read's worth each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "pty/manager.hpp"
#include "runtime/runtime.hpp"
#include "stream/page_flow.hpp"

namespace quorv::pty {
namespace {

using namespace std::chrono_literals;

constexpr stream::PageId kPage = 7;
constexpr int kLines = 100000;  // 300,000 bytes of "y\r\n"
// The page acknowledges nothing until it has this much: it is then 64 KiB or more behind.
constexpr std::size_t kBusyUntil = 200u * 1024u;

// The page: it records each event and, once it has kBusyUntil bytes, acknowledges every event on
// its own thread, as a page that was busy drawing and caught up would.
class SlowPage {
  public:
    explicit SlowPage(std::shared_ptr<stream::PageFlow> flow) : flow_(std::move(flow)) {
        flow_->page_opened(kPage);
        acker_ = std::thread([this] { acknowledge(); });
    }
    ~SlowPage() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        acker_.join();
    }
    SlowPage(const SlowPage&) = delete;
    SlowPage& operator=(const SlowPage&) = delete;

    stream::OutputSink sink() {
        return [this](std::string_view event, std::string_view text) -> Status {
            std::lock_guard lock(mutex_);
            text_ += text;
            largest_ = std::max(largest_, text.size());
            ++events_;
            unacked_.emplace_back(event, text.size());
            wake_.notify_all();
            return ok_status();
        };
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::size_t largest() const {
        std::lock_guard lock(mutex_);
        return largest_;
    }
    std::size_t events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    void acknowledge() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock,
                       [this] { return stopping_ || (!unacked_.empty() && text_.size() >= kBusyUntil); });
            if (stopping_) return;
            auto [event, bytes] = unacked_.front();
            unacked_.pop_front();
            lock.unlock();
            flow_->page_acked(kPage, event, bytes);
            lock.lock();
        }
    }

    std::shared_ptr<stream::PageFlow> flow_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, std::size_t>> unacked_;
    std::string text_;
    std::size_t largest_ = 0;
    std::size_t events_ = 0;
    bool stopping_ = false;
    std::thread acker_;
};

TEST(PtySlowPage, GetsAFloodWholeAndInOrderInEventsLargerThanARead) {
    runtime::Runtime rt(4, 1);
    auto flow = stream::PageFlow::create();
    SlowPage page(flow);
    std::promise<void> exited;
    TerminalEnv env;
    env.executor = rt.executor();
    env.output = page.sink();
    env.events = [&exited](std::string_view, std::string) -> Status {
        exited.set_value();
        return ok_status();
    };
    env.page_flow = flow;
    env.page = kPage;
    PtyRegistry registry;
    auto ended = exited.get_future();
    const std::string program = "yes | head -n " + std::to_string(kLines);
    auto spawned = spawn_local_pty(registry, "flood", std::string("/bin/sh"), {"-c", program}, 80, 24, env);
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    ASSERT_EQ(ended.wait_for(60s), std::future_status::ready) << "the terminal's output ended";

    std::string expected;
    for (int i = 0; i < kLines; ++i) expected += "y\r\n";
    EXPECT_EQ(page.text(), expected);
    // A read of the terminal takes at most 4 KiB.
    EXPECT_GT(page.largest(), 4096u) << page.events() << " events";
    (void)close_local_pty(registry, "flood");
}

}  // namespace
}  // namespace quorv::pty

// The SSH terminal's byte transport under the stream layer's own connection and pump, on a
// scripted channel: output per lane, the ends of the output (EOF, a channel gone, the drain after
// the exit status, a close), typed bytes and window changes, and a page that falls behind.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell_fakes.hpp"
#include "ssh/shell/shell_transport.hpp"
#include "stream/page_flow.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::ssh::shell::test {
namespace {

namespace asio = boost::asio;

const std::string kEvent = "ssh-data-t1";

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 20s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the page got, and the page's acknowledgements when it sends them.
class Page {
  public:
    stream::OutputSink sink() {
        return [this](std::string_view, std::string_view text) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(text);
            return ok_status();
        };
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    std::string text() const {
        std::string all;
        for (const auto& e : events()) all += e;
        return all;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class ShellTransportTest : public ::testing::Test {
  protected:
    // The connection over a channel fed by the test; started, and watched by page 1 when `flow` is
    // given.
    void open(std::shared_ptr<stream::PageFlow> flow = nullptr) {
        auto [sender, receiver] = control::make_queue<client::ChannelMessage>();
        feed_ = std::move(sender);
        auto transport = std::make_unique<ShellTransport>(
            strand_, std::make_unique<FakeShellChannel>(channel_, std::move(receiver)), "t1");
        transport_ = transport.get();
        connection_ = stream::PumpedConnection::create(
            strand_, std::move(transport),
            stream::StreamSetup{.event = kEvent, .sink = page_.sink(), .lanes = 2, .size = {100, 30}});
        connection_->on_state([this](stream::ConnectionState state) {
            std::lock_guard lock(mutex_);
            states_.push_back(state);
        });
        if (flow) {
            registration_ = flow->add(kEvent, connection_->window());
            flow->page_opened(1);
            ASSERT_TRUE(flow->watch(kEvent, 1));
        }
        ASSERT_TRUE(rt_.block_on(connection_->start()));
    }
    bool ended() const { return stream::is_final(connection_->state()); }
    // Closes the connection; false when the close has not returned within `limit`.
    bool closed_within(std::chrono::milliseconds limit) {
        auto done = std::make_shared<std::promise<void>>();
        auto returned = done->get_future();
        asio::co_spawn(strand_, connection_->close(), [done](std::exception_ptr) { done->set_value(); });
        return returned.wait_for(limit) == std::future_status::ready;
    }
    std::vector<stream::ConnectionState> states() const {
        std::lock_guard lock(mutex_);
        return states_;
    }

    // Before the runtime, so they outlive its threads.
    std::shared_ptr<FakeChannelState> channel_ = std::make_shared<FakeChannelState>();
    Page page_;
    mutable std::mutex mutex_;
    std::vector<stream::ConnectionState> states_;
    stream::PageFlow::Registration registration_;
    runtime::Runtime rt_{2, 1};
    asio::strand<asio::any_io_executor> strand_ = asio::make_strand(rt_.executor());
    control::QueueSender<client::ChannelMessage> feed_;
    ShellTransport* transport_ = nullptr;
    std::shared_ptr<stream::PumpedConnection> connection_;
};

// A character split between two pieces of one stream stays whole, while the other stream's
// pieces go between; what is left at the end is replaced.
TEST_F(ShellTransportTest, EachStreamIsDecodedOnItsOwnAndTheEndReplacesWhatIsLeft) {
    open();
    feed_.send(data("a\xc3"));
    feed_.send(extended("e\xe2\x82"));
    feed_.send(data("\xa9\r\n"));
    feed_.send(eof());
    ASSERT_TRUE(eventually([&] { return ended(); }));
    EXPECT_EQ(page_.events(), (std::vector<std::string>{"a", "e", "\xc3\xa9\r\n", "\xef\xbf\xbd"}));
    EXPECT_EQ(connection_->outcome()->end, stream::PumpEnd::EndOfOutput);
    EXPECT_EQ(states().back(), stream::ConnectionState::Closed);
    EXPECT_EQ(transport_->exit_status(), std::nullopt);
}

struct Ending {
    const char* name;
    std::vector<client::ChannelMessage> messages;  // after "out\r\n"
    bool then_gone;                                // every sender of the feed dropped afterwards
    std::string text;                              // what the page has in the end
    std::optional<std::uint32_t> status;
};

// Every way the output ends gives the end of output, in order after what came before it; the
// exit status is no output, and what follows it within the drain time is.
TEST_F(ShellTransportTest, TheOutputEndsAtEofAGoneChannelOrTheDrainAfterTheExitStatus) {
    const std::vector<Ending> endings = {
        {"eof", {eof(), data("never")}, false, "out\r\n", std::nullopt},
        {"gone", {}, true, "out\r\n", std::nullopt},
        {"status, channel kept open", {exit_status(3), data("late\r\n")}, false, "out\r\nlate\r\n", 3u},
        {"status, then eof", {exit_status(0), eof()}, false, "out\r\n", 0u},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        page_.clear();
        open();
        feed_.send(data("out\r\n"));
        for (const auto& message : ending.messages) feed_.send(message);
        if (ending.then_gone) feed_ = {};
        ASSERT_TRUE(eventually([&] { return ended(); }, 5s));
        EXPECT_EQ(page_.text(), ending.text);
        EXPECT_EQ(transport_->exit_status(), ending.status);
        EXPECT_EQ(connection_->state(), stream::ConnectionState::Closed);
        rt_.block_on(connection_->close());
    }
}

// A close while the server sends nothing ends the wait for the channel at once.
TEST_F(ShellTransportTest, CloseEndsAQuietChannelsWait) {
    open();
    feed_.send(data("prompt$ "));
    ASSERT_TRUE(eventually([&] { return page_.text() == "prompt$ "; }));
    ASSERT_TRUE(closed_within(10s)) << "the close waited for a channel that sends nothing";
    EXPECT_EQ(connection_->state(), stream::ConnectionState::Closed);
    EXPECT_EQ(connection_->outcome()->end, stream::PumpEnd::EndOfOutput);
    EXPECT_EQ(states().back(), stream::ConnectionState::Closed);
}

TEST_F(ShellTransportTest, TypedBytesAndWindowChangesReachTheChannel) {
    open();
    ASSERT_TRUE(rt_.block_on(connection_->write_input({'l', 's', '\r'})));
    ASSERT_TRUE(rt_.block_on(connection_->resize({120, 40})));
    channel_->fail_resize = true;
    auto refused = rt_.block_on(connection_->resize({1, 1}));
    EXPECT_EQ(refused.message(), "Window change refused");
    EXPECT_EQ(channel_->written_text(), "ls\r");
    {
        std::lock_guard lock(channel_->mutex);
        EXPECT_EQ(channel_->resizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{120, 40}}));
    }
    rt_.block_on(connection_->close());
    EXPECT_FALSE(rt_.block_on(connection_->write_input({'x'})));
}

// A server that never stops writing, to a page that acknowledges nothing: the channel is not read
// past the window, pieces that came while the page was behind are gathered, the page's
// acknowledgement lets them go in order (a wait for the channel given up for it takes nothing),
// and a close still ends it.
TEST_F(ShellTransportTest, APageThatFallsBehindHoldsTheChannelAndLosesNothing) {
    auto flow = stream::PageFlow::create();
    const std::string big(48 * 1024, 'b');
    open(flow);
    feed_.send(data(big));
    feed_.send(data(big));  // 96 KiB unacknowledged: the page is behind
    ASSERT_TRUE(eventually([&] { return page_.events().size() == 2; }));
    for (const char* small : {"one ", "two ", "three "}) feed_.send(data(small));
    ASSERT_TRUE(eventually([&] { return channel_->reads.load() >= 6; }));
    EXPECT_EQ(page_.events().size(), 2u);  // gathered, waiting for the page

    flow->page_acked(1, kEvent, big.size());
    ASSERT_TRUE(eventually([&] { return page_.events().size() == 3; }));
    EXPECT_EQ(page_.events()[2], "one two three ");
    feed_.send(data("four"));
    flow->page_acked(1, kEvent, big.size());
    ASSERT_TRUE(eventually([&] { return page_.text().ends_with("four"); }));
    EXPECT_EQ(page_.text(), big + big + "one two three four");

    // Endless output: reading stops once the window's worth is unacknowledged.
    channel_->endless = [&] { return data(big); };
    feed_.send(data(big));
    ASSERT_TRUE(eventually([&] { return connection_->window()->held(); }));
    const std::size_t reads = channel_->reads.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(channel_->reads.load(), reads + 1);
    EXPECT_LE(page_.text().size(), 3 * big.size() + stream::kDefaultWindowBytes + big.size());
    ASSERT_TRUE(closed_within(10s)) << "the close waited for a held stream";
    EXPECT_EQ(connection_->state(), stream::ConnectionState::Closed);
}

}  // namespace
}  // namespace quorv::ssh::shell::test

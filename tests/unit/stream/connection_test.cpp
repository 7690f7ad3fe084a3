// The stream layer end to end with a fake transport and a fake page: the page receives the
// events, acknowledges them through the page registry as the shell does, and goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/channel.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"
#include "stream/page_flow.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::stream {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Stays true for a while (the pump had every chance to read more and did not).
bool stays(const std::function<bool()>& condition) {
    for (int i = 0; i < 100; ++i) {
        if (!condition()) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The device: the test queues chunks; the pump reads them one by one.
struct FakeState {
    runtime::Channel<Chunk> chunks{1u << 16};
    std::atomic<int> reads{0};
    std::atomic<int> shuts{0};
    std::atomic<bool> fail_open{false};
    // Whether the device can tell it has output without reading it (a pseudo terminal can).
    bool tells = false;
    runtime::Notify arrived;
    std::mutex mutex;
    std::vector<std::string> written;
    std::vector<TerminalSize> sizes;
};

class FakeTransport final : public Transport {
  public:
    explicit FakeTransport(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

    asio::awaitable<Result<std::optional<Chunk>>> read() override {
        auto chunk = co_await state_->chunks.receive();
        if (chunk) ++state_->reads;
        co_return chunk;
    }
    bool tells_readable() const override { return state_->tells; }
    bool readable_now() override { return state_->chunks.size() > 0 || state_->chunks.is_closed(); }
    asio::awaitable<void> readable() override {
        while (state_->chunks.size() == 0 && !state_->chunks.is_closed()) co_await state_->arrived.notified();
    }
    asio::awaitable<Status> open(TerminalSize size) override {
        if (state_->fail_open) co_return make_error("The device is busy.");
        std::lock_guard lock(state_->mutex);
        state_->sizes.push_back(size);
        co_return ok_status();
    }
    asio::awaitable<Status> write(std::vector<std::uint8_t> bytes) override {
        std::lock_guard lock(state_->mutex);
        state_->written.emplace_back(bytes.begin(), bytes.end());
        co_return ok_status();
    }
    asio::awaitable<Status> resize(TerminalSize size) override {
        std::lock_guard lock(state_->mutex);
        state_->sizes.push_back(size);
        co_return ok_status();
    }
    void shut() override {
        ++state_->shuts;
        state_->chunks.close();
        state_->arrived.notify_one();
    }

  private:
    std::shared_ptr<FakeState> state_;
};

// The page: records every event and acknowledges it, as the terminal view does after writing,
// unless it was told to stop.
class FakePage {
  public:
    FakePage(std::shared_ptr<PageFlow> flow, PageId id) : flow_(std::move(flow)), id_(id) {
        flow_->page_opened(id_);
    }

    OutputSink sink() {
        return [this](std::string_view event, std::string_view text) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(text);
            if (acking_)
                flow_->page_acked(id_, event, text.size());
            else
                unacked_.emplace_back(event, text.size());
            return ok_status();
        };
    }
    void stop_acking() {
        std::lock_guard lock(mutex_);
        acking_ = false;
    }
    // Acknowledges what it held back, as a page that catches up.
    void catch_up(std::size_t count) {
        std::vector<std::pair<std::string, std::size_t>> now;
        {
            std::lock_guard lock(mutex_);
            while (count-- > 0 && !unacked_.empty()) {
                now.push_back(unacked_.front());
                unacked_.erase(unacked_.begin());
            }
        }
        for (auto& [event, bytes] : now) flow_->page_acked(id_, event, bytes);
    }
    void go_away() { flow_->page_gone(id_); }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    PageId id() const { return id_; }

  private:
    std::shared_ptr<PageFlow> flow_;
    PageId id_;
    mutable std::mutex mutex_;
    bool acking_ = true;
    std::vector<std::string> events_;
    std::vector<std::pair<std::string, std::size_t>> unacked_;
};

Chunk chunk_of(std::string_view text, std::size_t lane = 0) {
    return Chunk{std::vector<std::uint8_t>(text.begin(), text.end()), lane};
}

class StreamTest : public ::testing::Test {
  protected:
    std::shared_ptr<PumpedConnection> open(FakePage& page, FlowOptions flow = {.limit = 1000},
                                           bool watch = true, std::optional<asio::any_io_executor> on = {}) {
        auto connection =
            PumpedConnection::create(on.value_or(rt.executor()), std::make_unique<FakeTransport>(device),
                                     StreamSetup{.event = "pty-data-t1",
                                                 .sink = page.sink(),
                                                 .flow = flow,
                                                 .size = {100, 30},
                                                 .clock = &clock});
        connection->on_state([this](ConnectionState s) {
            std::lock_guard lock(states_mutex);
            states.push_back(s);
        });
        registration = flow_registry->add(connection->event(), connection->window());
        Status started = rt.block_on(connection->start());
        EXPECT_TRUE(started) << (started ? "" : started.message());
        if (watch) {
            EXPECT_TRUE(flow_registry->watch(connection->event(), page.id()));
        }
        return connection;
    }
    void feed(std::string_view text, int times = 1) {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(device->chunks.try_send(chunk_of(text)), runtime::TrySend::sent);
            device->arrived.notify_one();
        }
    }
    // The end of the device's output.
    void end_output() {
        device->chunks.close();
        device->arrived.notify_one();
    }
    std::vector<std::size_t> sizes(const FakePage& page) {
        std::vector<std::size_t> out;
        for (const std::string& event : page.events()) out.push_back(event.size());
        return out;
    }
    std::vector<ConnectionState> seen_states() {
        std::lock_guard lock(states_mutex);
        return states;
    }

    // Declared before the runtime, so they outlive its threads: a pump may still report its last
    // state after the test body has seen the connection end.
    runtime::ManualClock clock;
    std::shared_ptr<FakeState> device = std::make_shared<FakeState>();
    std::shared_ptr<PageFlow> flow_registry = PageFlow::create();
    PageFlow::Registration registration;
    std::mutex states_mutex;
    std::vector<ConnectionState> states;
    runtime::Runtime rt{4, 1};
};

TEST_F(StreamTest, EveryChunkBecomesOneEventInOrder) {
    FakePage page(flow_registry, 1);
    auto connection = open(page, {.limit = 1u << 20});
    std::vector<std::string> sent;
    for (int i = 0; i < 500; ++i) {
        sent.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), 'x') +
                       "\r\n");
        feed(sent.back());
    }
    ASSERT_TRUE(eventually([&] { return page.count() == sent.size(); }));
    EXPECT_EQ(page.events(), sent);  // never merged, never split
    rt.block_on(connection->close());
}

// A device that can tell it has output (a pseudo terminal): what is read while the page has
// kGatherFromBytes or more to write is gathered, and goes out in order at its next
// acknowledgement.
TEST_F(StreamTest, WhileThePageIsBehindChunksAreGatheredUntilItsNextAcknowledgement) {
    device->tells = true;
    FakePage page(flow_registry, 1);
    page.stop_acking();
    auto connection = open(page, {.limit = 1u << 20});
    const std::string first(kGatherFromBytes, 'o');
    feed(first);
    ASSERT_TRUE(eventually([&] { return page.count() == 1; }));  // the page was current: at once
    feed("two ");
    feed("three ");
    feed("four ");
    ASSERT_TRUE(eventually([&] { return device->reads == 4; }));
    EXPECT_TRUE(stays([&] { return page.count() == 1; }));
    page.catch_up(1);
    ASSERT_TRUE(eventually([&] { return page.count() == 2; }));
    EXPECT_EQ(page.events(), (std::vector<std::string>{first, "two three four "}));
    rt.block_on(connection->close());
}

// Output that is due at an acknowledgement but small takes what comes meanwhile into the same
// event: under a flood each acknowledgement would otherwise send the page only what came since the
// last one. The acknowledgement and the next piece come together, while the pump cannot run (on its
// strand): the event that follows carries both pieces, and it goes out without a further
// acknowledgement.
TEST_F(StreamTest, GatheredOutputDueAtAnAcknowledgementTakesTheOutputThatIsAlreadyThere) {
    device->tells = true;
    FakePage page(flow_registry, 1);
    page.stop_acking();
    auto strand = asio::make_strand(rt.executor());
    auto connection = open(page, {.limit = 1u << 20}, true, strand);
    const std::string first(kGatherFromBytes, 'o');
    feed(first);
    ASSERT_TRUE(eventually([&] { return page.count() == 1; }));
    feed("two ");
    ASSERT_TRUE(eventually([&] { return device->reads == 2; }));
    std::promise<void> done;
    asio::post(strand, [&] {
        page.catch_up(1);
        feed("three ");
        done.set_value();
    });
    done.get_future().wait();
    ASSERT_TRUE(eventually([&] { return page.count() >= 2; }));
    EXPECT_EQ(page.events(), (std::vector<std::string>{first, "two three "}));
    rt.block_on(connection->close());
}

TEST_F(StreamTest, GatheringStopsAtItsLimitWhereTheWindowHoldsAndAtTheEndOfTheOutput) {
    device->tells = true;
    const std::string behind(kGatherFromBytes, 'a');
    const std::string piece(4096, 'b');
    {
        // 20 pieces without an acknowledgement: 16 make one event of the limit, 4 wait.
        FakePage page(flow_registry, 1);
        page.stop_acking();
        auto connection = open(page, {.limit = 1u << 20});
        feed(behind);
        ASSERT_TRUE(eventually([&] { return page.count() == 1; }));
        feed(piece, 20);
        ASSERT_TRUE(eventually([&] { return device->reads == 21; }));
        EXPECT_TRUE(stays([&] { return page.count() == 2; }));
        EXPECT_EQ(sizes(page), (std::vector<std::size_t>{kGatherFromBytes, kGatherLimitBytes}));
        end_output();  // what waits goes out before the stream ends
        ASSERT_TRUE(eventually([&] { return is_final(connection->state()); }));
        EXPECT_EQ(connection->outcome()->end, PumpEnd::EndOfOutput);
        EXPECT_EQ(sizes(page), (std::vector<std::size_t>{kGatherFromBytes, kGatherLimitBytes, 4 * 4096}));
        std::string all;
        for (const std::string& event : page.events()) all += event;
        EXPECT_EQ(all, behind + std::string(20 * 4096, 'b'));
    }
    {
        // 10,000 bytes of room left: the third gathered piece fills it, and the window holds as it
        // would have with one event per piece (at the same piece). A page that caught up gets
        // each piece at once again.
        device = std::make_shared<FakeState>();
        device->tells = true;
        FakePage page(flow_registry, 2);
        page.stop_acking();
        auto connection = open(page, {.limit = kGatherFromBytes + 10000});
        feed(behind);
        ASSERT_TRUE(eventually([&] { return page.count() == 1; }));
        feed(piece, 5);
        ASSERT_TRUE(eventually([&] { return page.count() == 2; }));
        EXPECT_TRUE(stays([&] { return device->reads == 4; }));
        EXPECT_TRUE(connection->window()->held());
        EXPECT_EQ(sizes(page), (std::vector<std::size_t>{kGatherFromBytes, 3 * 4096}));
        page.catch_up(2);
        ASSERT_TRUE(eventually([&] { return page.count() == 4; }));
        EXPECT_EQ(sizes(page), (std::vector<std::size_t>{kGatherFromBytes, 3 * 4096, 4096, 4096}));
        rt.block_on(connection->close());
    }
}

TEST_F(StreamTest, AFullWindowStopsReadingAndAcknowledgementsResumeIt) {
    FakePage page(flow_registry, 1);
    page.stop_acking();
    auto connection = open(page, {.limit = 1000});
    feed(std::string(300, 'a'), 10);
    // 4 x 300 bytes reach the limit of 1000; the fifth chunk stays in the device.
    ASSERT_TRUE(eventually([&] { return page.count() == 4; }));
    EXPECT_TRUE(stays([&] { return device->reads == 4; }));
    EXPECT_TRUE(connection->window()->held());
    EXPECT_EQ(device->chunks.size(), 6u);

    page.catch_up(1);  // 900 unacknowledged: room again
    ASSERT_TRUE(eventually([&] { return page.count() == 5; }));
    EXPECT_TRUE(stays([&] { return device->reads == 5; }));
    page.catch_up(100);
    ASSERT_TRUE(eventually([&] { return page.count() == 9; }));
    EXPECT_TRUE(stays([&] { return page.count() == 9; }));
    rt.block_on(connection->close());
}

TEST_F(StreamTest, APageThatStopsAcknowledgingHoldsTheSourceAndTheStreamStaysActive) {
    FakePage page(flow_registry, 1);
    auto connection = open(page, {.limit = 1000});
    feed("hello\r\n", 3);
    ASSERT_TRUE(eventually([&] { return page.count() == 3; }));
    page.stop_acking();
    feed(std::string(500, 'b'), 5);
    ASSERT_TRUE(eventually([&] { return page.count() == 5; }));
    EXPECT_TRUE(stays([&] { return device->reads == 5; }));
    clock.advance(std::chrono::hours(2));  // far past any channel timeout
    EXPECT_EQ(connection->activity().idle(), std::chrono::steady_clock::duration::zero());
    EXPECT_EQ(connection->state(), ConnectionState::Connected);
    rt.block_on(connection->close());
}

TEST_F(StreamTest, ThePageGoingAwayReleasesAHeldStream) {
    FakePage page(flow_registry, 1);
    page.stop_acking();
    auto connection = open(page, {.limit = 1000});
    feed(std::string(600, 'c'), 6);
    ASSERT_TRUE(eventually([&] { return page.count() == 2; }));
    ASSERT_TRUE(stays([&] { return device->reads == 2; }));
    page.go_away();  // the reload: its acknowledgements will never come
    ASSERT_TRUE(eventually([&] { return device->reads == 6; }));
    EXPECT_EQ(connection->window()->snapshot().outstanding, 0u);

    // The reloaded page shows the stream again and its window counts from 0.
    FakePage reloaded(flow_registry, 2);
    reloaded.stop_acking();
    ASSERT_TRUE(flow_registry->watch(connection->event(), reloaded.id()));
    EXPECT_EQ(connection->window()->snapshot().viewer, 2u);
    rt.block_on(connection->close());
}

TEST_F(StreamTest, OutputWhileNoViewListensDoesNotCount) {
    FakePage page(flow_registry, 1);
    page.stop_acking();
    auto connection = open(page, {.limit = 1000}, /*watch=*/false);
    feed(std::string(64 * 1024, 'd'), 32);  // 2 MiB flushed before the page is ready
    ASSERT_TRUE(eventually([&] { return page.count() == 32; }));
    EXPECT_FALSE(connection->window()->held());
    ASSERT_TRUE(flow_registry->watch(connection->event(), page.id()));
    feed(std::string(600, 'e'), 3);
    ASSERT_TRUE(eventually([&] { return device->reads == 34; }));
    EXPECT_TRUE(stays([&] { return device->reads == 34; }));
    rt.block_on(connection->close());
}

TEST_F(StreamTest, ASerialLineNeverStalls) {
    FakePage page(flow_registry, 1);
    page.stop_acking();
    auto connection = open(page, {.mode = FlowMode::Unbounded, .limit = 1000});
    feed(std::string(1024, 'f'), 200);
    // Each piece reaches the page just after its read: wait for both.
    ASSERT_TRUE(eventually([&] { return device->reads == 200 && page.count() == 200; }))
        << device->reads << " reads, " << page.count() << " pieces shown";
    EXPECT_FALSE(connection->window()->held());
    rt.block_on(connection->close());
}

TEST_F(StreamTest, CloseDuringAStallEndsCleanly) {
    FakePage page(flow_registry, 1);
    page.stop_acking();
    auto connection = open(page, {.limit = 1000});
    feed(std::string(1000, 'g') + "\xE2\x82");  // fills the window and ends inside a character
    feed(std::string(10, 'h'), 3);
    ASSERT_TRUE(eventually([&] { return connection->window()->held(); }));
    ASSERT_TRUE(stays([&] { return device->reads == 1; }));

    rt.block_on(connection->close());
    EXPECT_EQ(connection->state(), ConnectionState::Closed);
    ASSERT_TRUE(connection->outcome().has_value());
    EXPECT_EQ(connection->outcome()->end, PumpEnd::Closed);
    EXPECT_EQ(device->shuts, 1);
    auto events = page.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back(), "\xEF\xBF\xBD");  // the unfinished character, replaced
    EXPECT_EQ(seen_states(),
              (std::vector<ConnectionState>{ConnectionState::Connecting, ConnectionState::Connected,
                                            ConnectionState::Closing, ConnectionState::Closed}));
    rt.block_on(connection->close());  // again: nothing happens
    EXPECT_EQ(device->shuts, 1);
    EXPECT_FALSE(rt.block_on(connection->start()));
    EXPECT_FALSE(rt.block_on(connection->write_input({'x'})));
}

TEST_F(StreamTest, TheEndOfTheOutputClosesTheConnection) {
    FakePage page(flow_registry, 1);
    auto connection = open(page);
    feed("bye");
    device->chunks.close();
    ASSERT_TRUE(eventually([&] { return is_final(connection->state()); }));
    EXPECT_EQ(connection->state(), ConnectionState::Closed);
    EXPECT_EQ(connection->outcome()->end, PumpEnd::EndOfOutput);
    EXPECT_EQ(page.events(), (std::vector<std::string>{"bye"}));
}

TEST_F(StreamTest, InputAndResizeReachTheTransportOnlyWhileConnected) {
    FakePage page(flow_registry, 1);
    auto connection = open(page);
    clock.advance(std::chrono::seconds(40));
    EXPECT_TRUE(rt.block_on(connection->write_input({'l', 's', '\r'})));
    EXPECT_EQ(connection->activity().idle(), std::chrono::steady_clock::duration::zero());
    EXPECT_TRUE(rt.block_on(connection->resize({120, 40})));
    rt.block_on(connection->close());
    auto refused = rt.block_on(connection->write_input({'x'}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "The connection pty-data-t1 is not open.");
    std::lock_guard lock(device->mutex);
    EXPECT_EQ(device->written, (std::vector<std::string>{"ls\r"}));
    ASSERT_EQ(device->sizes.size(), 2u);
    EXPECT_EQ(device->sizes[0].cols, 100u);
    EXPECT_EQ(device->sizes[1].rows, 40u);
}

TEST_F(StreamTest, AFailedOpenLeavesTheConnectionFailed) {
    FakePage page(flow_registry, 1);
    device->fail_open = true;
    auto connection = PumpedConnection::create(rt.executor(), std::make_unique<FakeTransport>(device),
                                               StreamSetup{.event = "pty-data-t2", .sink = page.sink()});
    auto started = rt.block_on(connection->start());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.message(), "The device is busy.");
    EXPECT_EQ(connection->state(), ConnectionState::Failed);
    rt.block_on(connection->close());  // returns at once
    EXPECT_EQ(connection->state(), ConnectionState::Failed);
}

TEST_F(StreamTest, AFailedEmitEndsTheStreamAsFailed) {
    auto connection = PumpedConnection::create(
        rt.executor(), std::make_unique<FakeTransport>(device),
        StreamSetup{.event = "pty-data-t3", .sink = [](std::string_view, std::string_view) -> Status {
                        return make_error("The event name is not valid.");
                    }});
    ASSERT_TRUE(rt.block_on(connection->start()));
    feed("x");
    ASSERT_TRUE(eventually([&] { return is_final(connection->state()); }));
    EXPECT_EQ(connection->state(), ConnectionState::Failed);
    EXPECT_EQ(connection->outcome()->end, PumpEnd::EmitFailed);
    EXPECT_EQ(connection->outcome()->error, "The event name is not valid.");
    EXPECT_EQ(device->shuts, 1);
}

// A stream with a gate (a session that holds its output until the page is ready), a filter and a
// copy of the remainders: what the owner shows goes in line with the output, an announcement goes
// past the gate, and the end lets the held output go before the remainders.
class GatedStreamTest : public StreamTest {
  protected:
    std::shared_ptr<PumpedConnection> open_gated(FakePage& page, std::size_t hold_back) {
        StreamSetup setup{.event = "ssh-data-g1", .sink = page.sink(), .lanes = 2, .clock = &clock};
        setup.hold_back = hold_back;
        setup.pump.filter = [](std::size_t lane, std::string text) {
            if (lane == 1)
                for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return text;
        };
        setup.pump.remainder_tap = [this](std::string_view rest) {
            std::lock_guard lock(states_mutex);
            remainders.emplace_back(rest);
        };
        auto connection =
            PumpedConnection::create(strand, std::make_unique<FakeTransport>(device), std::move(setup));
        Status started = rt.block_on(connection->start());
        EXPECT_TRUE(started);
        return connection;
    }
    // Runs `work` on the connection's strand and waits for it.
    void on_strand(std::function<void()> work) {
        std::promise<void> done;
        asio::post(strand, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }
    void feed_lane(std::string_view text, std::size_t lane) {
        ASSERT_EQ(device->chunks.try_send(chunk_of(text, lane)), runtime::TrySend::sent);
        device->arrived.notify_one();
    }

    asio::strand<asio::any_io_executor> strand = asio::make_strand(rt.executor());
    std::vector<std::string> remainders;
};

TEST_F(GatedStreamTest, HeldOutputWaitsForTheReleaseBehindAnAnnouncementAndKeepsItsOrder) {
    FakePage page(flow_registry, 1);
    auto connection = open_gated(page, 1000);
    feed_lane("one ", 0);
    ASSERT_TRUE(eventually([&] { return device->reads == 1; }));
    on_strand([&] {
        EXPECT_TRUE(connection->add_output("shown "));
        EXPECT_TRUE(connection->announce("notice "));
    });
    feed_lane("two ", 1);
    ASSERT_TRUE(eventually([&] { return device->reads == 2; }));
    EXPECT_TRUE(stays([&] { return page.count() == 1; }));
    EXPECT_EQ(page.events(), std::vector<std::string>{"notice "});
    on_strand([&] {
        EXPECT_TRUE(connection->gated());
        connection->release();
        EXPECT_FALSE(connection->gated());
    });
    feed_lane("three\xe2\x82", 0);
    end_output();
    ASSERT_TRUE(eventually([&] { return is_final(connection->state()); }));
    EXPECT_EQ(page.events(),
              (std::vector<std::string>{"notice ", "one ", "shown ", "TWO ", "three", "\uFFFD"}));
    std::lock_guard lock(states_mutex);
    EXPECT_EQ(remainders, std::vector<std::string>{"\uFFFD"});
}

TEST_F(GatedStreamTest, TheGateLetsGoAtItsLimitAndAtTheEndWithoutARelease) {
    struct Case {
        std::vector<std::string> chunks;
        bool ends;
    };
    for (const Case& c : {Case{{"abc", "def"}, false}, Case{{"ab"}, true}}) {
        device = std::make_shared<FakeState>();
        FakePage page(flow_registry, 1);
        auto connection = open_gated(page, 6);
        for (const auto& chunk : c.chunks) feed_lane(chunk, 0);
        if (c.ends) end_output();
        ASSERT_TRUE(eventually([&] { return page.count() == c.chunks.size(); }));
        EXPECT_EQ(page.events(), c.chunks);
        on_strand([&] { EXPECT_FALSE(connection->gated()); });
        rt.block_on(connection->close());
    }
}

}  // namespace
}  // namespace quorv::stream

// Flow control of a terminal stream over the real front-end channel: the page's
// acknowledgement frames and the end of its connection reach the stream layer through the
// shell's page hooks, and calls carry the number of the page they came from.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "stream/page_flow.hpp"
#include "stream/pumped_connection.hpp"
#include "support/temp_home.hpp"
#include "ws_client.hpp"

namespace quorv::shell {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Polls every millisecond and checks the deadline only after a failed try, so a condition that
// already holds returns at once. Twenty seconds is the bound for a loaded machine and costs time
// only when the test is about to fail.
bool eventually(const std::function<bool()>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The counterpart for "nothing further happens": 200 samples at least 1 ms apart, so a pass takes
// 200 ms or more and the first false sample ends it. A change that comes later than that is not
// noticed.
bool stays(const std::function<bool()>& condition) {
    for (int i = 0; i < 200; ++i) {
        if (!condition()) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The far end of the terminal, shared by the test, which queues chunks, and the transport, which
// takes them. `reads` is how the tests see whether the stream is held: it stops rising while
// chunks are still queued.
struct Device {
    runtime::Channel<stream::Chunk> chunks{1024};
    std::atomic<int> reads{0};
};

class DeviceTransport final : public stream::Transport {
  public:
    explicit DeviceTransport(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    asio::awaitable<Result<std::optional<stream::Chunk>>> read() override {
        auto chunk = co_await device_->chunks.receive();
        // Counted only once a chunk was taken: a read still waiting on an empty queue, or one that
        // ended without a chunk, leaves the count alone.
        if (chunk) ++device_->reads;
        co_return chunk;
    }
    asio::awaitable<Status> open(stream::TerminalSize) override { co_return ok_status(); }
    asio::awaitable<Status> write(std::vector<std::uint8_t>) override { co_return ok_status(); }
    asio::awaitable<Status> resize(stream::TerminalSize) override { co_return ok_status(); }
    // Closes the queue itself, which the test's Device shares, so nothing can be fed to this
    // device afterwards.
    void shut() override { device_->chunks.close(); }

  private:
    std::shared_ptr<Device> device_;
};

class PageFlowChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hooks own what they use: the server's connections end on the runtime's threads,
        // possibly after the test's own members are gone.
        ServerOptions options;
        options.pages = PageHooks{
            .opened =
                [flow = flow, seen = seen](std::uint64_t page) {
                    seen->opened_page = page;
                    flow->page_opened(page);
                },
            .acked = [flow = flow](std::uint64_t page, std::string_view event,
                                   std::uint64_t bytes) { flow->page_acked(page, event, bytes); },
            .channel_acked = [flow = flow](
                                 std::uint64_t page, std::uint32_t channel,
                                 std::uint64_t bytes) { flow->page_channel_acked(page, channel, bytes); },
            .gone =
                [flow = flow, seen = seen](std::uint64_t page) {
                    // Stored before the flow is told, so a test that sees `gone_page` change
                    // cannot yet rely on the window being released; it has to wait for the reads
                    // to go on as well.
                    seen->gone_page = page;
                    flow->page_gone(page);
                },
        };
        options.dispatch = [seen = seen](dispatch::FrontendCall call) {
            // Stored before the call is answered, so `call_page` is set by the time the page's
            // `call()` returns.
            seen->call_page = call.page;
            call.responder.resolve_json("null");
            return true;
        };
        server = std::make_unique<Server>(rt.executor(), AssetTable(embedded_assets()), std::move(options));
        server->context()->set_app_state(state::AppState::create(home.data_dir()));
        ASSERT_TRUE(server->listen_on(0));
    }

    test::UpgradeRequest upgrade() const {
        test::UpgradeRequest r;
        r.target = "/ipc?window=main";
        r.cookie = server->policy().cookie_name() + "=" + server->policy().token().hex();
        return r;
    }

    // Starts a terminal whose output goes out as "pty-data-p1" events, each chunk's text as one
    // JSON string. `limit` is the number of unacknowledged bytes at which the stream stops
    // reading.
    std::shared_ptr<stream::PumpedConnection> terminal(std::size_t limit) {
        auto context = server->context();
        auto connection = stream::PumpedConnection::create(
            rt.executor(), std::make_unique<DeviceTransport>(device),
            stream::StreamSetup{.event = "pty-data-p1",
                                .sink =
                                    [context](std::string_view event, std::string_view text) {
                                        return context->emitter().emit_json(
                                            event, boost::json::serialize(boost::json::string(text)));
                                    },
                                .flow = {.limit = limit}});
        // Registered before the start, so the pump never runs with a window the flow does not
        // know. The registration is a member because it has to outlive this function.
        registration = flow->add(connection->event(), connection->window());
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function
        // returns the connection.
        EXPECT_TRUE(rt.block_on(connection->start()));
        return connection;
    }

    static std::string ack(std::size_t bytes) {
        return R"({"t":"ack","event":"pty-data-p1","bytes":)" + std::to_string(bytes) + "}";
    }

    // Members are destroyed in reverse order: the server goes before the runtime whose executor it
    // uses, and the registration before the test's hold on the flow.
    test::TempHome home;
    runtime::Runtime rt{4, 1};
    std::unique_ptr<Server> server;
    std::shared_ptr<stream::PageFlow> flow = stream::PageFlow::create();
    stream::PageFlow::Registration registration;
    std::shared_ptr<Device> device = std::make_shared<Device>();
    // Atomic because the hooks write on the runtime's threads while the test reads. Zero stands
    // for "no page yet".
    struct Seen {
        std::atomic<std::uint64_t> opened_page{0};
        std::atomic<std::uint64_t> gone_page{0};
        std::atomic<std::uint64_t> call_page{0};
    };
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    // Shorthands into `seen`; they must stay declared after it, as initialisers run in declaration
    // order.
    std::atomic<std::uint64_t>& opened_page = seen->opened_page;
    std::atomic<std::uint64_t>& gone_page = seen->gone_page;
    std::atomic<std::uint64_t>& call_page = seen->call_page;
};

TEST_F(PageFlowChannelTest, AcknowledgementFramesOpenTheWindowOfTheViewingPage) {
    auto page = std::make_unique<test::WsClient>(server->port(), upgrade());
    ASSERT_TRUE(page->open());
    (void)page->call(1, "pty_spawn");
    ASSERT_NE(opened_page.load(), 0u);
    EXPECT_EQ(call_page.load(), opened_page.load()) << "a call carries its page's number";

    auto connection = terminal(1000);
    // Watching comes before the first chunk is queued, so every piece counts against this page's
    // window.
    ASSERT_TRUE(flow->watch(connection->event(), call_page));
    // "é" and "€" take 2 and 3 bytes: the page counts the payload's UTF-8 length.
    const std::string piece = std::string(395, 'x') + "\xC3\xA9\xE2\x82\xAC";  // 400 bytes
    // Six pieces are 2400 bytes, more than the test ever lets through, so a stop in the reads
    // means a held window and not an empty queue.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(device->chunks.try_send(stream::Chunk{{piece.begin(), piece.end()}}),
                  runtime::TrySend::sent);
    for (int i = 0; i < 3; ++i) {
        auto frame = page->read();
        ASSERT_TRUE(eventually([&] { return device->reads >= i + 1; }));
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, R"({"t":"event","event":"pty-data-p1","payload":")" + piece + "\"}");
    }
    // The window is checked before a read and chunks are not split: the third piece starts at 800
    // bytes, below 1000, and takes the total to 1200.
    EXPECT_TRUE(stays([&] { return device->reads == 3; })) << "1200 bytes unacknowledged: held";

    // 1200 - 400 = 800 lets exactly one more piece through, which brings the total back to 1200.
    page->send(ack(400));
    ASSERT_TRUE(page->read()) << "the fourth piece";
    EXPECT_TRUE(stays([&] { return device->reads == 4; }));
    page->send(ack(400));
    ASSERT_TRUE(page->read());
    EXPECT_EQ(device->reads, 5);
    rt.block_on(connection->close());
}

TEST_F(PageFlowChannelTest, APageThatGoesAwayNoLongerHoldsTheStream) {
    auto page = std::make_unique<test::WsClient>(server->port(), upgrade());
    ASSERT_TRUE(page->open());
    (void)page->call(1, "pty_spawn");
    auto connection = terminal(1000);
    ASSERT_TRUE(flow->watch(connection->event(), call_page));
    const std::string piece(600, 'y');
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(device->chunks.try_send(stream::Chunk{{piece.begin(), piece.end()}}),
                  runtime::TrySend::sent);
    // Two pieces of 600 bytes make 1200, over the limit of 1000, so three stay queued.
    ASSERT_TRUE(eventually([&] { return device->reads == 2; }));
    ASSERT_TRUE(stays([&] { return device->reads == 2; }));
    const auto page_number = opened_page.load();
    page.reset();  // the page reloads
    ASSERT_TRUE(eventually([&] { return gone_page == page_number; }));
    // The remaining 1800 bytes pass without a single acknowledgement.
    ASSERT_TRUE(eventually([&] { return device->reads == 5; }));
    EXPECT_FALSE(flow->watch(connection->event(), page_number))
        << "a late call of the gone page binds nothing";

    auto reloaded = std::make_unique<test::WsClient>(server->port(), upgrade());
    ASSERT_TRUE(reloaded->open());
    (void)reloaded->call(1, "pty_spawn");
    EXPECT_NE(call_page.load(), page_number) << "a new connection is a new page";
    rt.block_on(connection->close());
}

TEST_F(PageFlowChannelTest, ChannelAcknowledgementFramesOpenTheWindowOfThatPagesChannel) {
    auto page = std::make_unique<test::WsClient>(server->port(), upgrade());
    ASSERT_TRUE(page->open());
    (void)page->call(1, "ctr_logs");
    ASSERT_NE(call_page.load(), 0u);
    auto window = std::make_shared<stream::FlowWindow>(stream::FlowOptions{.limit = 1000});
    // No `watch()` is needed here: the channel is bound to its page when it is added.
    auto mine = flow->add_channel(call_page, 4, window);
    (void)window->emitted(1000);
    ASSERT_TRUE(window->held()) << "watched by the page that made the channel";
    // The foreign channel's frame goes first on the same socket, so it has been handled by the
    // time channel 4's opens the window. Had it counted, nothing would be outstanding instead of
    // 1000 - 400 = 600.
    page->send(R"({"t":"ack","channel":5,"bytes":1000})");
    page->send(R"({"t":"ack","channel":4,"bytes":400})");
    ASSERT_TRUE(eventually([&] { return !window->held(); }));
    EXPECT_EQ(window->snapshot().outstanding, 600u) << "only channel 4's acknowledgement counted";
}

}  // namespace
}  // namespace quorv::shell

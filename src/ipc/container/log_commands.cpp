#include "ipc/container/log_commands.hpp"

#include <boost/asio/this_coro.hpp>

#include <memory>
#include <utility>

#include "container/call_closer.hpp"
#include "container/engine_client.hpp"
#include "container/file_follow.hpp"
#include "container/log_stream.hpp"
#include "dispatch/arguments.hpp"
#include "ipc/container/log_task.hpp"
#include "ipc/container/stream_task.hpp"
#include "runtime/deadline.hpp"

namespace quorv::ipc::container_cmd {

namespace asio = boost::asio;

namespace {

// `follow` until it ends or the host of `engine` is closed; then a status line says so and the
// stream ends (`follow` cancelled and finished, its exec or log request let go of).
asio::awaitable<void> until_host_closed(const container::OpenEngine& engine, asio::awaitable<void> follow,
                                        ChannelFeed& out) {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<asio::steady_timer> closing = engine.streams->enter(executor);
    if (closing) {
        auto first =
            co_await runtime::first_of(std::move(follow), container::wait_closed(std::move(closing)));
        // A stream the page stopped meanwhile (both cancelled) says nothing more.
        if (first.index() == 0 || !engine.streams->closed()) co_return;
    }
    (void)out.send_text(container::log_status_line(container::kHostClosedStream));
}

}  // namespace

Task<void> ctr_logs(dispatch::FrontendCall& call, state::AppState& state, LogsArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<dispatch::StreamChannel> on_data, dispatch::channel_arg(call, "onData"));
    QUORV_CO_TRY(std::shared_ptr<const container::OpenEngine> engine, co_await find_engine(state, args.key));
    records::LogView view = container::effective_log_view(args.view, args.tail);
    ChannelFeed feed(std::move(on_data), state.page_flow, call.page);
    const asio::any_io_executor here = co_await asio::this_coro::executor;
    // Every engine frame is read and sent on its own: on one thread with the engine's connection
    // (a connection loop, or the SSH session's), a read hands nothing over to another thread.
    const asio::any_io_executor executor = engine->client->stream_executor(here);
    StreamBody body = [engine = std::move(engine), id = std::move(args.id),
                       view](ChannelFeed& out) -> asio::awaitable<void> {
        auto following = follow_container_log(engine, id, view, out);
        co_await until_host_closed(*engine, std::move(following), out);
    };
    // Dropped after the lock: a replaced task lets go of its engine on its own strand.
    std::shared_ptr<container::StreamHandle> replaced;
    {
        auto registry = co_await container_registry(state).lock();
        replaced =
            start_stream_task(registry->streams, args.streamId, executor, std::move(feed), std::move(body));
    }
    co_return ok_status();
}

namespace {

// The follow loop's messages onto the page's channel, each once the window has room.
class FeedSink : public container::FollowSink {
  public:
    explicit FeedSink(ChannelFeed& feed) : feed_(feed) {}
    asio::awaitable<bool> send(std::string message) override {
        co_await feed_.wait_open();
        co_return feed_.send_text(message);
    }

  private:
    ChannelFeed& feed_;
};

}  // namespace

Task<void> ctr_logs_files(dispatch::FrontendCall& call, state::AppState& state, LogsFilesArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<dispatch::StreamChannel> on_data, dispatch::channel_arg(call, "onData"));
    QUORV_CO_TRY(container::FileFollowInput input, container::follow_input(args.paths, args.lines));
    QUORV_CO_TRY(std::shared_ptr<const container::OpenEngine> engine, co_await find_engine(state, args.key));
    ChannelFeed feed(std::move(on_data), state.page_flow, call.page);
    const asio::any_io_executor here = co_await asio::this_coro::executor;
    const asio::any_io_executor executor = engine->client->stream_executor(here);
    StreamBody body = [engine = std::move(engine), id = std::move(args.id),
                       input = std::move(input)](ChannelFeed& out) mutable -> asio::awaitable<void> {
        auto files = container::engine_container_files(engine, id);
        FeedSink sink(out);
        auto following = container::follow_container_file(*files, std::move(input), sink);
        co_await until_host_closed(*engine, std::move(following), out);
    };
    std::shared_ptr<container::StreamHandle> replaced;
    {
        auto registry = co_await container_registry(state).lock();
        replaced =
            start_stream_task(registry->streams, args.streamId, executor, std::move(feed), std::move(body));
    }
    co_return ok_status();
}

Task<void> ctr_logs_stop(state::AppState& state, StreamIdArgs& args) {
    std::shared_ptr<container::StreamHandle> stopped;
    {
        auto registry = co_await container_registry(state).lock();
        stopped = stop_stream_task(registry->streams, args.streamId);
    }
    co_return ok_status();
}

}  // namespace quorv::ipc::container_cmd

#include "ipc/container/log_commands.hpp"

#include <boost/asio/this_coro.hpp>

#include <memory>
#include <utility>

#include "container/log_stream.hpp"
#include "dispatch/arguments.hpp"
#include "ipc/container/log_task.hpp"
#include "ipc/container/stream_task.hpp"

namespace quorv::ipc::container_cmd {

namespace asio = boost::asio;

Task<void> ctr_logs(dispatch::FrontendCall& call, state::AppState& state, LogsArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<dispatch::StreamChannel> on_data, dispatch::channel_arg(call, "onData"));
    QUORV_CO_TRY(std::shared_ptr<const container::OpenEngine> engine, co_await find_engine(state, args.key));
    records::LogView view = container::effective_log_view(args.view, args.tail);
    ChannelFeed feed(std::move(on_data), state.page_flow, call.page);
    StreamBody body = [engine = std::move(engine), id = std::move(args.id),
                       view](ChannelFeed& out) -> asio::awaitable<void> {
        auto following = follow_container_log(engine, id, view, out);
        co_await std::move(following);
    };
    auto executor = co_await asio::this_coro::executor;
    // Dropped after the lock: a replaced task lets go of its engine on its own strand.
    std::shared_ptr<container::StreamHandle> replaced;
    {
        auto registry = co_await container_registry(state).lock();
        replaced = start_stream_task(*registry, args.streamId, executor, std::move(feed), std::move(body));
    }
    co_return ok_status();
}

Task<void> ctr_logs_stop(state::AppState& state, StreamIdArgs& args) {
    std::shared_ptr<container::StreamHandle> stopped;
    {
        auto registry = co_await container_registry(state).lock();
        stopped = stop_stream_task(*registry, args.streamId);
    }
    co_return ok_status();
}

}  // namespace quorv::ipc::container_cmd

#include <boost/asio/this_coro.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dispatch/arguments.hpp"
#include "ipc/container/stream_task.hpp"
#include "ipc/k8s/commands.hpp"
#include "k8s/pod_log.hpp"

namespace quorv::ipc::k8s_cmd {

namespace asio = boost::asio;

namespace {

enum class LogEnd { ended, channel_gone };

// Sends each line of the log as it comes; a failure ends it with its text.
asio::awaitable<Result<LogEnd>> pass_log(const k8s::ApiClient& client, const std::string& target,
                                         container_cmd::ChannelFeed& out) {
    net::Http1Request request;
    request.method = "GET";
    request.target = target;
    QUORV_CO_TRY(net::Http1Response response, co_await client.send(std::move(request)));
    if (response.status >= 400 && response.status <= 599) {
        Result<std::string> body = co_await response.body.read_all(k8s::kMaxAnswer);
        if (!body) co_return std::move(body).error();
        co_return k8s::status_error(response.status, *body);
    }
    k8s::LogLines lines;
    for (;;) {
        // Held: the server's connection is not read while the page has a window's worth.
        co_await out.wait_open();
        QUORV_CO_TRY(std::optional<std::string> piece, co_await response.body.next());
        if (!piece) break;
        lines.push(*piece);
        for (;;) {
            QUORV_CO_TRY(std::optional<std::string_view> line, lines.next_view());
            if (!line) break;
            if (!out.send_line(*line)) co_return LogEnd::channel_gone;
        }
    }
    QUORV_CO_TRY(std::optional<std::string> last, lines.finish());
    if (last && !out.send_text(k8s::log_chunk(*last))) co_return LogEnd::channel_gone;
    co_return LogEnd::ended;
}

asio::awaitable<void> follow_pod_log(std::shared_ptr<const k8s::OpenCluster> open, std::string target,
                                     container_cmd::ChannelFeed& out) {
    Result<LogEnd> end = co_await pass_log(*open->client, target, out);
    if (end) co_return;
    (void)out.send_text(k8s::error_notice(end.message()));
}

}  // namespace

Task<void> k8s_logs(dispatch::FrontendCall& call, state::AppState& state, LogsArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<dispatch::StreamChannel> on_data, dispatch::channel_arg(call, "onData"));
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    const records::LogView view = k8s::settle_log_view(args.view, args.tail);
    Result<std::string> target = k8s::pod_log_target(args.ns, args.pod, args.container, view);
    container_cmd::ChannelFeed feed(std::move(on_data), state.page_flow, call.page);
    container_cmd::StreamBody body = [open = std::move(open), target = std::move(target)](
                                         container_cmd::ChannelFeed& out) -> asio::awaitable<void> {
        // A request that cannot be built (no pod named) is told on the stream; nothing is sent.
        if (!target) {
            (void)out.send_text(k8s::error_notice(target.message()));
            co_return;
        }
        auto following = follow_pod_log(open, *target, out);
        co_await std::move(following);
    };
    auto executor = co_await asio::this_coro::executor;
    // Dropped after the lock: a replaced task lets go of its cluster on its own strand.
    std::shared_ptr<container::StreamHandle> replaced;
    {
        auto registry = co_await kube_registry(state).lock();
        replaced = container_cmd::start_stream_task(registry->pod_streams, args.streamId, executor,
                                                    std::move(feed), std::move(body));
    }
    co_return ok_status();
}

Task<void> k8s_logs_stop(state::AppState& state, StreamIdArgs& args) {
    std::shared_ptr<container::StreamHandle> stopped;
    {
        auto registry = co_await kube_registry(state).lock();
        stopped = container_cmd::stop_stream_task(registry->pod_streams, args.streamId);
    }
    co_return ok_status();
}

}  // namespace quorv::ipc::k8s_cmd

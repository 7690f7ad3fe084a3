/*
 * Lists the log files in a pod's container and follows chosen ones on the page's stream channel.
 * Following is split in two: the command checks its arguments, registers a background stream under
 * the caller's stream id and answers at once, while the stream body goes on sending text through a
 * small adapter. The registry shared with the other cluster commands holds the running streams.
 */
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <string>
#include <utility>

#include "container/log_files.hpp"
#include "dispatch/arguments.hpp"
#include "ipc/container/stream_task.hpp"
#include "ipc/k8s/commands.hpp"
#include "k8s/pod_files.hpp"

namespace quorv::ipc::k8s_cmd {

namespace asio = boost::asio;

namespace {

// Lets k8s::follow_pod_files write to a ChannelFeed through its own sink interface. It only
// borrows the feed, which must outlive it.
class FeedSink final : public k8s::PodFileSink {
  public:
    explicit FeedSink(container_cmd::ChannelFeed& feed) : feed_(feed) {}
    asio::awaitable<void> wait_open() override { co_await feed_.wait_open(); }
    bool send(std::string_view text) override { return feed_.send_text(text); }

  private:
    container_cmd::ChannelFeed& feed_;
};

}  // namespace

Task<std::vector<records::LogFileEntry>> k8s_log_files(state::AppState& state, LogFilesArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    co_return co_await k8s::pod_log_files(*open->client, args.ns, args.pod, args.container);
}

Task<void> k8s_logs_files(dispatch::FrontendCall& call, state::AppState& state, LogsFilesArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<dispatch::StreamChannel> on_data, dispatch::channel_arg(call, "onData"));
    // The paths first: a bad list is told even while Kubernetes is off.
    QUORV_CO_TRY(std::vector<std::string> paths, container::check_file_paths(args.paths));
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    k8s::PodFileInput input{args.ns, args.pod, args.container, std::move(paths),
                            k8s::file_line_count(args.lines)};
    container_cmd::ChannelFeed feed(std::move(on_data), state.page_flow, call.page);
    // Captures its own share of the client and the input, not `args` or `state`, because the body
    // keeps running after this command has returned.
    container_cmd::StreamBody body = [client = open->client, input = std::move(input)](
                                         container_cmd::ChannelFeed& out) -> asio::awaitable<void> {
        // The sink lives in this coroutine's frame, so it stays valid until the following ends.
        FeedSink sink(out);
        auto following = k8s::follow_pod_files(client, input, sink);
        co_await std::move(following);
    };
    auto executor = co_await asio::this_coro::executor;
    // Holds the handle start_stream_task returns beyond the inner scope, so its release happens
    // after the registry lock is let go.
    std::shared_ptr<container::StreamHandle> replaced;
    {
        auto registry = co_await kube_registry(state).lock();
        replaced = container_cmd::start_stream_task(registry->pod_streams, args.streamId, executor,
                                                    std::move(feed), std::move(body));
    }
    // Answers once the stream is registered, without waiting for it to end.
    co_return ok_status();
}

}  // namespace quorv::ipc::k8s_cmd

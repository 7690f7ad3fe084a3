#include "ipc/k8s/stream_task.hpp"

#include <atomic>
#include <utility>

#include "ipc/k8s/commands.hpp"
#include "logging/log.hpp"
#include "records/json_text.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "runtime/spawn.hpp"

namespace quorv::ipc::k8s_cmd {

namespace asio = boost::asio;

PodFeed::PodFeed(std::shared_ptr<dispatch::StreamChannel> channel,
                 const std::shared_ptr<stream::PageFlow>& flow, stream::PageId page, std::size_t window_bytes)
    : channel_(std::move(channel)),
      window_(std::make_shared<stream::FlowWindow>(stream::FlowOptions{.limit = window_bytes})) {
    if (flow && channel_ && page != 0) registration_ = flow->add_channel(page, channel_->id(), window_);
}

PodFeed::~PodFeed() {
    if (window_) window_->close();
    if (channel_) channel_->end();
}

asio::awaitable<void> PodFeed::wait_open() {
    co_await window_->wait_open();
}

bool PodFeed::send_text(std::string_view text) {
    if (!channel_) return false;
    std::string json;
    json.reserve(text.size() + text.size() / 16 + 16);
    records::append_escaped(json, text);
    // Counted first: the page may acknowledge the message before the send returns.
    const stream::Counted counted = window_->emitted(text.size());
    if (channel_->send_json(std::move(json))) return true;
    window_->withdraw(counted);
    return false;
}

bool PodFeed::send_line(std::string_view line) {
    if (!channel_) return false;
    std::string clean;
    if (line.find('\x01') != std::string_view::npos) {
        clean = std::string(line);
        std::erase(clean, '\x01');
        line = clean;
    }
    std::string json;
    json.reserve(line.size() + line.size() / 16 + 16);
    records::append_escaped(json, line);
    json.pop_back();  // the closing quote, after the line's end
    json += "\\r\\n\"";
    const stream::Counted counted = window_->emitted(line.size() + 2);
    if (channel_->send_json(std::move(json))) return true;
    window_->withdraw(counted);
    return false;
}

namespace {

class TaskHandle final : public k8s::PodStreamHandle {
  public:
    explicit TaskHandle(std::shared_ptr<runtime::Notify> stop) : stop_(std::move(stop)) {}
    // The task's race sees the notice at its next suspension point and cancels the body there.
    void abort() noexcept override { stop_->notify_one(); }

  private:
    std::shared_ptr<runtime::Notify> stop_;
};

asio::awaitable<void> run_body(PodStreamBody body, PodFeed feed) {
    auto running = body(feed);
    co_await std::move(running);
}

asio::awaitable<void> until_aborted(std::shared_ptr<runtime::Notify> stop) {
    co_await stop->notified();
}

asio::awaitable<void> run_task(std::shared_ptr<runtime::Notify> stop, PodFeed feed, PodStreamBody body) {
    // The body and the feed live in the body's own frame: both are gone (the client let go of, the
    // channel ended) once the race is over.
    auto work = run_body(std::move(body), std::move(feed));
    auto aborted = until_aborted(std::move(stop));
    auto raced = runtime::first_of(std::move(work), std::move(aborted));
    try {
        (void)co_await std::move(raced);
    } catch (const std::exception& e) {
        QLOG_ERROR(kLogTarget, "A pod stream ended on a fault: {}", e.what());
    }
}

}  // namespace

std::shared_ptr<k8s::PodStreamHandle> start_pod_stream(k8s::KubeRegistry& registry, std::string stream_id,
                                                       const asio::any_io_executor& executor, PodFeed feed,
                                                       PodStreamBody body) {
    std::shared_ptr<k8s::PodStreamHandle> replaced = stop_pod_stream(registry, stream_id);
    auto stop = std::make_shared<runtime::Notify>();
    registry.pod_streams.insert_or_assign(std::move(stream_id), std::make_shared<TaskHandle>(stop));
    runtime::spawn_detached(executor, run_task(std::move(stop), std::move(feed), std::move(body)));
    return replaced;
}

std::shared_ptr<k8s::PodStreamHandle> stop_pod_stream(k8s::KubeRegistry& registry,
                                                      std::string_view stream_id) {
    auto found = registry.pod_streams.find(std::string(stream_id));
    if (found == registry.pod_streams.end()) return nullptr;
    std::shared_ptr<k8s::PodStreamHandle> taken = std::move(found->second);
    registry.pod_streams.erase(found);
    if (taken) taken->abort();
    return taken;
}

}  // namespace quorv::ipc::k8s_cmd

#include "ipc/container/stream_task.hpp"

#include <atomic>
#include <utility>

#include "ipc/container/commands.hpp"
#include "logging/log.hpp"
#include "records/json_text.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "runtime/spawn.hpp"

namespace quorv::ipc::container_cmd {

namespace asio = boost::asio;

ChannelFeed::ChannelFeed(std::shared_ptr<dispatch::StreamChannel> channel,
                         const std::shared_ptr<stream::PageFlow>& flow, stream::PageId page,
                         std::size_t window_bytes)
    : channel_(std::move(channel)),
      window_(std::make_shared<stream::FlowWindow>(stream::FlowOptions{.limit = window_bytes})) {
    if (flow && channel_ && page != 0) registration_ = flow->add_channel(page, channel_->id(), window_);
}

ChannelFeed::~ChannelFeed() {
    if (window_) window_->close();
    if (channel_) channel_->end();
}

asio::awaitable<void> ChannelFeed::wait_open() {
    co_await window_->wait_open();
}

bool ChannelFeed::send_text(std::string_view text) {
    if (text.empty()) return true;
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

bool ChannelFeed::send_line(std::string_view line) {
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

struct TaskState {
    runtime::Notify stop;
    std::atomic<bool> ended{false};
};

class TaskHandle final : public StreamTaskHandle {
  public:
    explicit TaskHandle(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}
    ~TaskHandle() override = default;
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;

    // The task's race sees the notice at its next suspension point and cancels the body there.
    void abort() noexcept override { state_->stop.notify_one(); }
    bool ended() const noexcept override { return state_->ended.load(std::memory_order_acquire); }

  private:
    std::shared_ptr<TaskState> state_;
};

asio::awaitable<void> run_body(StreamBody body, ChannelFeed feed) {
    auto running = body(feed);
    co_await std::move(running);
}

asio::awaitable<void> until_aborted(std::shared_ptr<TaskState> state) {
    co_await state->stop.notified();
}

asio::awaitable<void> run_task(std::shared_ptr<TaskState> state, ChannelFeed feed, StreamBody body) {
    {
        // The body and the feed live in the body's own frame: both are gone (the engine let go of,
        // the channel ended) once the race is over.
        auto work = run_body(std::move(body), std::move(feed));
        auto aborted = until_aborted(state);
        auto raced = runtime::first_of(std::move(work), std::move(aborted));
        try {
            (void)co_await std::move(raced);
        } catch (const std::exception& e) {
            QLOG_ERROR(kLogTarget, "A stream task ended on a fault: {}", e.what());
        }
    }
    state->ended.store(true, std::memory_order_release);
}

}  // namespace

std::shared_ptr<container::StreamHandle> start_stream_task(container::StreamTable& streams,
                                                           std::string stream_id,
                                                           const asio::any_io_executor& executor,
                                                           ChannelFeed feed, StreamBody body) {
    std::shared_ptr<container::StreamHandle> replaced = stop_stream_task(streams, stream_id);
    auto state = std::make_shared<TaskState>();
    streams.insert_or_assign(std::move(stream_id), std::make_shared<TaskHandle>(state));
    runtime::spawn_detached(executor, run_task(std::move(state), std::move(feed), std::move(body)));
    return replaced;
}

std::shared_ptr<container::StreamHandle> stop_stream_task(container::StreamTable& streams,
                                                          std::string_view stream_id) {
    auto found = streams.find(std::string(stream_id));
    if (found == streams.end()) return nullptr;
    std::shared_ptr<container::StreamHandle> taken = std::move(found->second);
    streams.erase(found);
    if (taken) taken->abort();
    return taken;
}

}  // namespace quorv::ipc::container_cmd

// Test pieces of the SSH terminal: a recorder of the events the front end would get, a scripted
// session channel, and a runner for the shell loop.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/runtime.hpp"
#include "ssh/control/command_queue.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/shell/shell_loop.hpp"
#include "ssh/shell/terminal_starter.hpp"

namespace quorv::ssh::shell::test {

using namespace std::chrono_literals;

struct Recorded {
    std::string event;
    std::string payload;  // the text of a data event; the JSON of any other
    bool operator==(const Recorded&) const = default;
};

// Records "ssh-data-<id>" pieces (OutputSink) and the other events (EventSink) in one order.
class EventRecorder {
  public:
    stream::OutputSink output();
    EventSink events();

    std::vector<Recorded> all() const;
    std::vector<std::string> data_pieces(const std::string& id) const;
    std::string data_text(const std::string& id) const;
    std::size_t data_bytes(const std::string& id) const;
    std::vector<std::string> exits(const std::string& id) const;

    // Waits until `done` holds for the recorded events (checked on every event and at the end).
    bool wait_for(const std::function<bool(const std::vector<Recorded>&)>& done,
                  std::chrono::milliseconds limit = 30s) const;
    bool wait_for_text(const std::string& id, const std::string& text,
                       std::chrono::milliseconds limit = 30s) const;
    bool wait_for_exit(const std::string& id, std::chrono::milliseconds limit = 30s) const;

    void refuse_data(bool refuse) { state_->refuse_data = refuse; }

  private:
    // Shared with the sinks, so a session task that outlives the test still has somewhere to write.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Recorded> events;
        std::atomic<bool> refuse_data{false};  // data events fail (the page's channel refuses them)

        void record(std::string event, std::string payload);
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What the scripted channel saw and what it is told to give.
struct FakeChannelState {
    mutable std::mutex mutex;
    std::string written;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizes;
    int breaks = 0;
    int pings = 0;
    int rekeys = 0;
    bool closed = false;
    std::atomic<std::size_t> reads{0};
    // Set: once `flowing`, every next_message returns its value at once (a server that never stops
    // writing); before that messages come from the feed.
    std::function<client::ChannelMessage()> endless;
    std::atomic<bool> flowing{true};
    bool fail_resize = false;

    std::string written_text() const {
        std::lock_guard lock(mutex);
        return written;
    }
    bool is_closed() const {
        std::lock_guard lock(mutex);
        return closed;
    }
};

// A session channel whose messages come from `feed` (dropping every sender ends it: Gone).
class FakeShellChannel final : public ShellChannel {
  public:
    FakeShellChannel(std::shared_ptr<FakeChannelState> state,
                     control::QueueReceiver<client::ChannelMessage> feed)
        : state_(std::move(state)), feed_(std::move(feed)) {}

    boost::asio::awaitable<std::optional<client::ChannelMessage>> next_message(
        std::size_t max_bytes) override;
    boost::asio::awaitable<Status> write(std::string data) override;
    boost::asio::awaitable<Status> change_window_size(std::uint32_t cols, std::uint32_t rows) override;
    boost::asio::awaitable<Status> send_break(std::uint32_t milliseconds) override;
    boost::asio::awaitable<void> close() override;
    boost::asio::awaitable<Status> ping() override;
    boost::asio::awaitable<Status> rekey() override;

  private:
    std::shared_ptr<FakeChannelState> state_;
    control::QueueReceiver<client::ChannelMessage> feed_;
};

client::ChannelMessage data(std::string bytes);
client::ChannelMessage extended(std::string bytes);
client::ChannelMessage eof();
client::ChannelMessage exit_status(std::uint32_t status);

control::SshCommand typed(std::string bytes);
control::SshCommand resize(std::uint16_t cols, std::uint16_t rows);
control::SshCommand ready();
control::SshCommand close_command();

// One shell loop on a fake channel, run on its own strand of `rt`.
class LoopRun {
  public:
    static constexpr const char* kId = "c1";

    // `prepare` may change the inputs (options, shell integration, ...) before the loop starts.
    LoopRun(runtime::Runtime& rt, EventRecorder& recorder, std::function<void(ShellLoopInputs&)> prepare = {},
            std::shared_ptr<FakeChannelState> state = nullptr);

    void server(client::ChannelMessage message) { feed_.send(std::move(message)); }
    void server_gone() { feed_ = {}; }
    void send(control::SshCommand command) { input_.send(std::move(command)); }
    void drop_input() { input_ = {}; }

    // Ends a loop still running (its input and its channel go away) and waits for it.
    ~LoopRun();
    LoopRun(const LoopRun&) = delete;
    LoopRun& operator=(const LoopRun&) = delete;

    // True once the loop has finished within `limit`.
    bool finished(std::chrono::milliseconds limit = 30s);
    const std::shared_ptr<FakeChannelState>& channel() const { return state_; }

  private:
    std::shared_ptr<FakeChannelState> state_;
    control::QueueSender<client::ChannelMessage> feed_;
    control::SshCommandSender input_;
    std::future<void> done_;
    bool joined_ = false;
};

}  // namespace quorv::ssh::shell::test

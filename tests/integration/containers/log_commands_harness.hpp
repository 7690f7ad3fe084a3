// The container log commands through the real dispatcher, as one page calls them: its calls keep
// their order per stream id (they come through the page's origin), its stream channels record what
// arrives and acknowledge it to the page flow as the page does (or stop acknowledging, as a page
// that does not keep up). Engines are put straight into the registry under a key of the test's
// choosing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/parser.hpp>

#include "container/engine_detect.hpp"
#include "dispatch/call.hpp"
#include "dispatch/origin.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::containers_test {

// The page's turns: the acknowledgements a channel sums while the page handles its messages go out
// when the turn is over (kTurn after the first of them), as the page sends them once its current
// turn ends. One thread runs the turns of every channel of a harness.
class PageTurns {
  public:
    static constexpr std::chrono::milliseconds kTurn{1};

    PageTurns();
    ~PageTurns();
    PageTurns(const PageTurns&) = delete;
    PageTurns& operator=(const PageTurns&) = delete;

    // Runs `at_end` when the current turn is over.
    void at_turn_end(std::function<void()> at_end);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable due_;
    std::vector<std::function<void()>> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

// One stream channel of the page. Texts are decoded from their JSON strings; lines are counted as
// they complete and checked against the numbered lines `seq` prints ("1", "2", ...) when asked;
// only the first few texts are kept, so a log of a million lines takes no memory here. Handled
// messages are acknowledged as the page acknowledges them: their counts summed, sent when the turn
// is over, or at once when the sum reaches kAckFlushBytes.
class PageChannel final : public dispatch::StreamChannel, public std::enable_shared_from_this<PageChannel> {
  public:
    // The page's ChannelAcks flushBytes.
    static constexpr std::uint64_t kAckFlushBytes = 64 * 1024;

    PageChannel(std::uint32_t id, std::shared_ptr<stream::PageFlow> flow, stream::PageId page,
                std::weak_ptr<PageTurns> turns);

    std::uint32_t id() const override { return id_; }
    bool send_json(std::string payload_json) override;
    bool send_bytes(std::span<const std::uint8_t>) override { return false; }
    void end() override;

    // Stops or resumes acknowledging; resuming acknowledges what arrived meanwhile.
    void set_acknowledging(bool on);
    // Lines must be "1", "2", ... in order; a line that is not the next number is counted as wrong.
    void expect_numbered_lines() { numbered_ = true; }
    // The page closes the channel: later sends fail.
    void close();

    struct Seen {
        std::size_t messages = 0;
        std::uint64_t bytes = 0;               // the UTF-8 length of every text
        std::uint64_t unacked = 0;             // of those, not acknowledged yet
        std::uint64_t lines = 0;               // complete lines outside status lines
        std::uint64_t wrong_lines = 0;         // numbered lines out of their order
        std::vector<std::string> first_texts;  // the first 64 texts
        std::vector<std::string> statuses;     // status lines' texts (without CR LF and marker)
        bool ended = false;
    };
    Seen seen() const;
    // Waits (at most `limit`) until `ready` holds for what was seen.
    bool wait_until(const std::function<bool(const Seen&)>& ready,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // True when `same` holds for what was seen throughout `period`.
    bool holds_for(const std::function<bool(const Seen&)>& same, std::chrono::milliseconds period) const;

  private:
    void take_line(std::string_view line);
    // Sends the summed acknowledgements.
    void flush_acks();

    const std::uint32_t id_;
    std::shared_ptr<stream::PageFlow> flow_;
    const stream::PageId page_;
    std::weak_ptr<PageTurns> turns_;  // gone: each message is acknowledged at once
    mutable std::mutex mutex_;
    boost::json::parser parser_;  // used under mutex_
    std::uint64_t ack_sum_ = 0;   // handled, not yet acknowledged
    bool ack_scheduled_ = false;  // a turn's end will send ack_sum_
    mutable std::condition_variable changed_;
    Seen seen_;
    std::string partial_;
    bool acknowledging_ = true;
    bool closed_ = false;
    bool numbered_ = false;
};

class LogCommandsHarness {
  public:
    static constexpr stream::PageId kPage = 7;

    LogCommandsHarness();
    ~LogCommandsHarness();
    LogCommandsHarness(const LogCommandsHarness&) = delete;
    LogCommandsHarness& operator=(const LogCommandsHarness&) = delete;

    // Turns the Containers switch on or off through its command.
    void switch_containers(bool on);
    void register_engine(const std::string& key, container::ConnectedEngine engine);
    // An engine API client on this machine's socket `path`, taken as a Docker engine of version 1.53.
    static container::ConnectedEngine engine_on_socket(const std::string& path);

    // The page's channel numbered `id` (made on first use).
    std::shared_ptr<PageChannel> channel(std::uint32_t id);
    // Sends a call as the page does and returns at once.
    std::future<test::Answer> send(const std::string& name, const std::string& args_json);
    // Sends and waits for the answer.
    test::Answer call(const std::string& name, const std::string& args_json);
    // call(), answering yes to every host-key question raised on the way (as the user would), for
    // at most 120 s.
    test::Answer call_accepting_host_keys(const std::string& name, const std::string& args_json);
    // ctr_logs' arguments: `extra` is spliced in (",\"tail\":0", ...).
    static std::string logs_args(const std::string& key, const std::string& id, const std::string& stream_id,
                                 std::uint32_t channel, const std::string& extra = "");

    std::size_t registered_streams();
    state::AppState& state() { return *state_; }
    runtime::Runtime& runtime() { return *runtime_; }

  private:
    class Context;
    test::TempHome home_;
    std::shared_ptr<state::AppState> state_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<Context> context_;
    std::shared_ptr<dispatch::CallOrigin> origin_ = std::make_shared<dispatch::CallOrigin>();
};

}  // namespace quorv::containers_test

// An in-process shell for tests: delivers calls to the real dispatcher, runs Task commands on
// a real runtime, and records every answer and event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/call.hpp"
#include "runtime/runtime.hpp"

namespace quorv::test {

struct Answer {
    bool resolved = false;
    std::string json;  // the value or the rejection, compact JSON
};

struct RecordedEvent {
    std::string window;  // empty: every window
    std::string name;
    std::string payload;
};

class TestShell : public dispatch::ShellContext,
                  public dispatch::Emitter,
                  public std::enable_shared_from_this<TestShell> {
public:
    static std::shared_ptr<TestShell> create(std::shared_ptr<state::AppState> state = nullptr);
    ~TestShell() override;

    struct Outcome {
        bool found = false;
        bool answered_before_return = false;
        std::future<Answer> answer;
    };
    // Hands the call to the dispatcher. `args_json` must be a JSON object.
    Outcome invoke(std::string name, const std::string& args_json = "{}", std::string window = "main");
    // invoke() for a name that must be found, waiting for its answer.
    Answer call(std::string name, const std::string& args_json = "{}");

    std::vector<RecordedEvent> events() const;
    // Waits until an event of this name was emitted (or the timeout passes).
    bool wait_for_event(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    runtime::Runtime& runtime() { return *runtime_; }
    void set_app_state(std::shared_ptr<state::AppState> state) { state_ = std::move(state); }

    // ShellContext
    std::shared_ptr<state::AppState> app_state() const override { return state_; }
    boost::asio::any_io_executor task_executor() const override { return runtime_->executor(); }
    dispatch::Emitter& emitter() override { return *this; }
    std::shared_ptr<dispatch::StreamChannel> stream_channel(std::string_view, std::uint32_t) override {
        return nullptr;
    }

protected:
    Status deliver(std::string_view window, std::string_view event, std::string payload_json) override;

private:
    TestShell() = default;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<state::AppState> state_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
};

}  // namespace quorv::test

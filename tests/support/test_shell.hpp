// An in-process shell for tests: delivers calls to the real dispatcher, runs Task commands on
// a real runtime, and records every answer and event.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/call.hpp"
#include "ipc/command_entry.hpp"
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

// The context that calls carry. Calls keep it alive, possibly on a worker thread after the
// test is done, so it owns nothing that must be torn down from the test's thread.
class TestShellContext : public dispatch::ShellContext, public dispatch::Emitter {
  public:
    explicit TestShellContext(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

    std::vector<RecordedEvent> events() const;
    void clear_events();
    bool wait_for_event(const std::string& name, std::chrono::milliseconds timeout);
    void set_app_state(std::shared_ptr<state::AppState> state);
    void set_app_handle(std::shared_ptr<shell::AppHandle> app);

    std::shared_ptr<state::AppState> app_state() const override;
    boost::asio::any_io_executor task_executor() const override { return executor_; }
    dispatch::Emitter& emitter() override { return *this; }
    std::shared_ptr<dispatch::StreamChannel> stream_channel(std::string_view, std::uint32_t) override {
        return nullptr;
    }
    std::shared_ptr<shell::AppHandle> app_handle() const override;
    // Every window counts as having page 1 until the pages are named.
    std::uint64_t page_of(std::string_view window) const override;
    void set_pages(std::map<std::string, std::uint64_t, std::less<>> pages);

  protected:
    Status deliver(std::string_view window, std::string_view event, std::string payload_json) override;

  private:
    boost::asio::any_io_executor executor_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
    std::shared_ptr<state::AppState> state_;
    std::shared_ptr<shell::AppHandle> app_;
    std::optional<std::map<std::string, std::uint64_t, std::less<>>> pages_;
};

// Owned by the test: stops the runtime (joining its workers) before anything else goes.
class TestShell {
  public:
    static std::shared_ptr<TestShell> create(std::shared_ptr<state::AppState> state = nullptr);
    ~TestShell();

    struct Outcome {
        bool found = false;
        bool answered_before_return = false;
        std::future<Answer> answer;
    };
    // Hands the call to the dispatcher. `args_json` must be a JSON object; `origin` stands for the
    // page's connection (none by default).
    Outcome invoke(std::string name, const std::string& args_json = "{}", std::string window = "main",
                   std::shared_ptr<dispatch::CallOrigin> origin = nullptr, std::uint64_t page = 0,
                   std::int64_t call_id = 0);
    // invoke() for a name that must be found, waiting for its answer.
    Answer call(std::string name, const std::string& args_json = "{}");
    // call() of a command given by its entry rather than found by name.
    Answer call_entry(const ipc::CommandEntry& entry, const std::string& args_json = "{}");
    // call() as the page connection numbered `page` sends it.
    Answer call_from_page(std::uint64_t page, std::string name, const std::string& args_json = "{}");

    std::vector<RecordedEvent> events() const { return context_->events(); }
    // Waits until an event of this name was emitted (or the timeout passes).
    bool wait_for_event(const std::string& name,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return context_->wait_for_event(name, timeout);
    }

    runtime::Runtime& runtime() { return *runtime_; }
    const std::shared_ptr<TestShellContext>& context() const { return context_; }
    void set_app_state(std::shared_ptr<state::AppState> state) { context_->set_app_state(std::move(state)); }
    // The application handle that calls see (none until set).
    void set_app_handle(std::shared_ptr<shell::AppHandle> app) { context_->set_app_handle(std::move(app)); }
    dispatch::Emitter& emitter() { return *context_; }

  private:
    TestShell() = default;
    dispatch::FrontendCall make_call(std::string name, const std::string& args_json, std::string window,
                                     std::shared_ptr<dispatch::CallOrigin> origin, std::uint64_t page,
                                     std::int64_t call_id, std::promise<Answer>& promise,
                                     const std::shared_ptr<std::atomic<bool>>& answered);
    static Answer wait_answer(std::future<Answer>& answer);
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<TestShellContext> context_;
};

}  // namespace quorv::test

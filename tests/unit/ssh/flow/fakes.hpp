// Stand-ins for the flow tests that need no server: a prompter that answers from a script and
// records the questions, channel and session starters that record whether they were used, and a
// fake live connection.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "prompts/prompter.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "ssh/base/live.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/flow/session_starter.hpp"

namespace quorv::ssh::flow::test {

// The mutex covers both the script and the record, because the flow may ask from a runtime thread
// while the test's thread adds answers or reads questions.
class ScriptedPrompter final : public prompts::Prompter {
  public:
    void answer(prompts::AuthAnswers answers) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(answers));
    }
    // Returns a copy, so the caller can look through it without the lock.
    std::vector<prompts::AuthQuestion> questions() const {
        std::lock_guard lock(mutex_);
        return questions_;
    }
    // Host keys are always accepted, so a flow under test is not stopped here; passphrase and MCP
    // questions below are declined.
    boost::asio::awaitable<std::optional<bool>> ask_host_key(prompts::HostKeyQuestion) override {
        co_return true;
    }
    boost::asio::awaitable<prompts::AuthAnswers> ask_auth(prompts::AuthQuestion question) override {
        // Held to the end of the body, which is sound only while there is no co_await in it: a
        // suspension would keep the mutex locked and might resume on another thread.
        std::lock_guard lock(mutex_);
        questions_.push_back(std::move(question));
        // The question is recorded before this check, so an unscripted one still shows up in
        // questions() although it gets no answer.
        if (script_.empty()) co_return std::nullopt;
        auto next = std::move(script_.front());
        script_.pop_front();
        co_return next;
    }
    boost::asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::PassphraseQuestion) override {
        co_return std::nullopt;
    }
    boost::asio::awaitable<bool> confirm_mcp(prompts::McpConfirmQuestion) override { co_return false; }

  private:
    mutable std::mutex mutex_;
    std::deque<prompts::AuthAnswers> script_;
    std::vector<prompts::AuthQuestion> questions_;
};

class CountingChannels final : public connect::SessionChannelStarter {
  public:
    boost::asio::awaitable<Result<connect::OpenedChannel>> open(client::Client&,
                                                                const sshconf::SessionOptions&, std::uint16_t,
                                                                std::uint16_t,
                                                                const std::optional<std::string>&) override {
        // Counted before failing, so even an attempt whose error the flow swallows is seen by a
        // test that expects zero calls.
        ++calls;
        co_return make_error("not in this test");
    }
    std::atomic<int> calls{0};
};

// Works as the channel starter above does, for the step that turns a channel into a live session.
class CountingSessions final : public SessionStarter {
  public:
    boost::asio::awaitable<Result<LiveSession>> start(SessionStart) override {
        ++calls;
        co_return make_error("not in this test");
    }
    std::atomic<int> calls{0};
};

// Always reports itself open and ignores disconnect(), so a registry entry for it ends only when
// its owners let go.
class FakeConnection final : public LiveConnection {
  public:
    bool is_closed() const override { return false; }
    void disconnect() override {}
};

inline std::shared_ptr<SharedConnection> fake_shared() {
    return std::make_shared<SharedConnection>(std::make_shared<FakeConnection>());
}

}  // namespace quorv::ssh::flow::test

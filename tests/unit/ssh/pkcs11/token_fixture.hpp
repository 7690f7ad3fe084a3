// What the token tests share: the test-built module with its knobs, objects made of attribute
// lists, and a prompter that answers PIN questions from a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "prompts/prompter.hpp"
#include "ssh/pkcs11/pkcs11.hpp"

namespace quorv::ssh::pkcs11::test {

// Answers ssh-auth-prompt questions in order (none: cancelled once the script is used up) and
// keeps every question.
class PinPrompter final : public prompts::Prompter {
  public:
    explicit PinPrompter(std::deque<prompts::AuthAnswers> answers = {}) : answers_(std::move(answers)) {}

    boost::asio::awaitable<std::optional<bool>> ask_host_key(prompts::HostKeyQuestion) override {
        co_return std::nullopt;
    }
    boost::asio::awaitable<prompts::AuthAnswers> ask_auth(prompts::AuthQuestion question) override {
        const std::lock_guard lock(mutex_);
        questions_.push_back(std::move(question));
        if (answers_.empty()) co_return std::nullopt;
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        co_return answer;
    }
    boost::asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::PassphraseQuestion) override {
        co_return std::nullopt;
    }
    boost::asio::awaitable<bool> confirm_mcp(prompts::McpConfirmQuestion) override { co_return false; }

    std::vector<prompts::AuthQuestion> questions() const {
        const std::lock_guard lock(mutex_);
        return questions_;
    }

  private:
    mutable std::mutex mutex_;
    std::deque<prompts::AuthAnswers> answers_;
    std::vector<prompts::AuthQuestion> questions_;
};

inline prompts::AuthAnswers answer(std::string pin) {
    return std::vector<std::string>{std::move(pin)};
}

}  // namespace quorv::ssh::pkcs11::test

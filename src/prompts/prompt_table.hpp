// One table of open questions to the user, keyed by the prompt id that travels with the
// question's event. The asking task opens an entry with a waiter; the front end's answer
// takes the entry out and hands the reply to the waiter, so every question is answered at
// most once. The table's mutex is held only to insert or remove; waiters run outside it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorv::prompts {

template <class Answer>
class PromptTable {
  public:
    // Receives the answer, or none when the question is closed without one (cancelled).
    // Called exactly once, on the thread that answers or cancels.
    using Waiter = std::function<void(std::optional<Answer>)>;

    // Opens a question; a question already open under the same id is replaced and its
    // waiter is told it was cancelled.
    void open(std::string id, Waiter waiter) {
        Waiter replaced;
        {
            std::lock_guard lock(mutex_);
            auto [it, inserted] = open_.try_emplace(std::move(id), std::move(waiter));
            if (!inserted) {
                replaced = std::move(it->second);
                it->second = std::move(waiter);
            }
        }
        if (replaced) replaced(std::nullopt);
    }

    // Hands `answer` to the question's waiter. False when no question with this id is open.
    bool answer(std::string_view id, Answer answer) {
        Waiter waiter = take(id);
        if (!waiter) return false;
        waiter(std::optional<Answer>(std::move(answer)));
        return true;
    }

    // The asker gives up (time limit, connection gone): the entry is removed and its waiter
    // dropped without being called. False when it was not open.
    bool withdraw(std::string_view id) { return static_cast<bool>(take(id)); }

    // Closes every open question; each waiter is told it was cancelled. Returns how many.
    std::size_t cancel_all() {
        std::map<std::string, Waiter, std::less<>> closed;
        {
            std::lock_guard lock(mutex_);
            closed.swap(open_);
        }
        for (auto& [id, waiter] : closed) waiter(std::nullopt);
        return closed.size();
    }

    bool is_open(std::string_view id) const {
        std::lock_guard lock(mutex_);
        return open_.find(id) != open_.end();
    }

    std::size_t open_count() const {
        std::lock_guard lock(mutex_);
        return open_.size();
    }

  private:
    Waiter take(std::string_view id) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(id);
        if (it == open_.end()) return {};
        Waiter waiter = std::move(it->second);
        open_.erase(it);
        return waiter;
    }

    mutable std::mutex mutex_;
    std::map<std::string, Waiter, std::less<>> open_;
};

}  // namespace quorv::prompts

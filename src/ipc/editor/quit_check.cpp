/*
 * Puts the unsaved-edits question to the editor page and waits for the outcome. ask() registers an
 * Exchange in open_ under a fresh id, sends that id to the page and waits in next_reply(); reply()
 * finds the Exchange by the id, queues the state and wakes the waiter. mutex_ guards the map, the
 * counter and the limits, each Exchange has its own mutex for its queue, and neither is held
 * across a co_await. The Exchange is shared, so a reply that has already looked it up can finish
 * after ask() has withdrawn the question.
 */
#include "ipc/editor/quit_check.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "runtime/deadline.hpp"

namespace quorv::ipc::editor_cmd {

namespace {

constexpr std::array<std::string_view, 4> kFinal = {"saved", "discarded", "cancelled", "failed"};
constexpr std::string_view kClean = "clean";
constexpr std::string_view kAsking = "asking";

// "clean" is left out although it also ends a check: it counts only as the first reply, while
// these four end the question at either stage.
bool is_final(std::string_view state) {
    return std::ranges::find(kFinal, state) != kFinal.end();
}

// The state as a refusal may name it: at most 40 characters, control characters dropped.
std::string shown_state(std::string_view state) {
    std::string shown;
    // The cut comes before the filter, so dropped characters count towards the 40. The cast keeps
    // bytes from 0x80 up, which would compare as negative where char is signed.
    for (char c : state.substr(0, 40))
        if (static_cast<unsigned char>(c) >= 0x20) shown += c;
    return shown;
}

}  // namespace

EditorQuitQuestions::Limits EditorQuitQuestions::limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

void EditorQuitQuestions::set_limits(Limits limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

std::size_t EditorQuitQuestions::open_count() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

Status EditorQuitQuestions::reply(std::string_view request_id, std::string_view state) {
    if (state != kClean && state != kAsking && !is_final(state))
        return make_error(Errc::invalid_argument,
                          "\"" + shown_state(state) + "\" is not an answer to the editor window's question.");
    std::shared_ptr<Exchange> exchange;
    {
        std::lock_guard lock(mutex_);
        auto found = open_.find(request_id);
        if (found == open_.end()) return make_error(Errc::not_found, std::string(kQuitNotOpen));
        // Copying the pointer lets mutex_ go before the Exchange's own mutex is taken, so the two
        // locks are not nested.
        exchange = found->second;
    }
    {
        std::lock_guard lock(exchange->mutex);
        // The bound is on replies still queued; those next_reply() has taken no longer count.
        if (exchange->replies.size() >= kMaxReplies)
            return make_error(Errc::refused, "The editor window has answered this question already.");
        exchange->replies.emplace_back(state);
    }
    exchange->ready.notify_one();
    return ok_status();
}

boost::asio::awaitable<std::string> EditorQuitQuestions::next_reply(std::shared_ptr<Exchange> exchange) {
    // The queue is looked at before waiting, so a reply that came early is taken at once, and
    // again after each wake-up.
    for (;;) {
        {
            std::lock_guard lock(exchange->mutex);
            if (!exchange->replies.empty()) {
                std::string state = std::move(exchange->replies.front());
                exchange->replies.pop_front();
                co_return state;
            }
        }
        // The lock's scope has ended here: a std::mutex must be unlocked by the thread that locked
        // it, and a coroutine may resume on another.
        co_await exchange->ready.notified();
    }
}

void EditorQuitQuestions::withdraw(const std::string& request_id) {
    std::lock_guard lock(mutex_);
    open_.erase(request_id);
}

boost::asio::awaitable<Result<QuitCheck>> EditorQuitQuestions::ask(EditorPeer& peer) {
    if (!peer.window_open()) co_return QuitCheck{"none"};
    // Remembered so that the wait below can tell a page loaded again from the one that was asked.
    const std::uint64_t page = peer.page();
    if (page == 0) co_return make_error(Errc::refused, std::string(kQuitNoPage));
    // A copy for this question; a later set_limits() affects only questions asked after it.
    const Limits limits = this->limits();
    auto exchange = std::make_shared<Exchange>();
    std::string request_id;
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock as the insertion, so concurrent calls cannot pass the bound
        // together: with four open, a fifth is refused.
        if (open_.size() >= kMaxOpen) co_return make_error(Errc::refused, std::string(kQuitTooMany));
        // The counter only goes up, so ids run "quit-1", "quit-2" and a late reply to a closed
        // question cannot reach a newer one.
        request_id = "quit-" + std::to_string(++asked_);
        open_.try_emplace(request_id, exchange);
    }
    // However the wait ends (an answer, a sentence, the call cancelled), the question is closed.
    struct Withdraw {
        EditorQuitQuestions* questions;
        // A reference is enough: request_id is declared before the guard and so is destroyed after
        // it.
        const std::string& id;
        ~Withdraw() { questions->withdraw(id); }
    } withdraw{this, request_id};

    // Sent only once the id is in open_, or a quick reply would be refused as not open. If sending
    // fails, the guard removes the entry.
    QUORV_CO_CHECK(peer.send_question(QuitQuestion{request_id}));
    std::optional<std::string> first =
        co_await runtime::with_deadline(limits.first_reply, next_reply(exchange));
    if (!first) co_return make_error(Errc::timeout, std::string(kQuitNoAnswer));
    // Only "asking" gets past this line, since reply() lets no other state in.
    if (*first == kClean || is_final(*first)) co_return QuitCheck{*first};

    // The editor page asks the user: no deadline on the answer, but the editor must still be there.
    co_await peer.bring_forward();
    for (;;) {
        // An empty result means only that look_again ran out (250 ms by default): the checks below
        // run and the wait starts over.
        std::optional<std::string> state =
            co_await runtime::with_deadline(limits.look_again, next_reply(exchange));
        // Tested before the window checks, so an answer counts even when the editor closes right
        // after giving it. A "clean" or repeated "asking" at this stage does not end the wait.
        if (state && is_final(*state)) co_return QuitCheck{*state};
        if (!peer.window_open() || peer.page() != page)
            co_return make_error(Errc::cancelled, std::string(kQuitWindowGone));
        if (peer.asker_gone()) co_return make_error(Errc::cancelled, std::string(kQuitAskerGone));
    }
}

}  // namespace quorv::ipc::editor_cmd

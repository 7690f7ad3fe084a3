// The one-answer channel of a Reconnecting announcement: the application answers once through the
// sending end the event carries (false: go on and reconnect; true: do not); dropping every copy of
// the event without an answer closes the channel, which the waiting side sees at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quorv::rdp {

class StopSignal;

namespace detail {
struct ReplySlot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> value;
    bool closed = false;
};
}  // namespace detail

// The sending end. Only the first answer counts.
class ReconnectReply {
  public:
    explicit ReconnectReply(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
    ~ReconnectReply();
    ReconnectReply(const ReconnectReply&) = delete;
    ReconnectReply& operator=(const ReconnectReply&) = delete;

    void send(bool stop_reconnecting);

  private:
    std::shared_ptr<detail::ReplySlot> slot_;
};

// The receiving end.
class ReconnectAnswer {
  public:
    ReconnectAnswer();
    // The sending end for the announcement.
    std::shared_ptr<ReconnectReply> reply() const { return std::make_shared<ReconnectReply>(slot_); }
    // The answer, or nothing when the channel closed unanswered, `limit` passed or `stop` was raised.
    std::optional<bool> wait(std::chrono::milliseconds limit, StopSignal& stop);

  private:
    std::shared_ptr<detail::ReplySlot> slot_;
};

}  // namespace quorv::rdp

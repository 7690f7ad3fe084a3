// The hand-off of a terminal's output to a scrollback kept elsewhere (the assistant's view of a
// shared terminal): one queue per terminal, drained by one task at a time, so the pieces reach
// the sink in the order read while the reader never waits for the sink.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quorv::pty {

// Receives a terminal's id and one piece of its output; called for one terminal at a time.
using ScrollbackSink = std::function<void(const std::string& id, std::string text)>;

class ScrollbackQueue : public std::enable_shared_from_this<ScrollbackQueue> {
  public:
    static std::shared_ptr<ScrollbackQueue> create(boost::asio::any_io_executor executor, std::string id,
                                                   ScrollbackSink sink);

    // Queues a copy of `text`; returns at once.
    void push(std::string_view text);

    ScrollbackQueue(boost::asio::any_io_executor executor, std::string id, ScrollbackSink sink);

  private:
    void drain();

    boost::asio::any_io_executor executor_;
    const std::string id_;
    ScrollbackSink sink_;
    std::mutex mutex_;
    std::deque<std::string> pending_;
    bool draining_ = false;
};

}  // namespace quorv::pty

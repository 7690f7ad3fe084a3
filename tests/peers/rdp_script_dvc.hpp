// A dynamic channel of the scripted RDP server, opened by name once the client's dynamic channels
// are up: it sends the messages a test gives it and keeps every message the client sends back, as
// bytes. For channels whose client side is FreeRDP's own (the echo channel, audio input).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "peers/rdp_script_server.hpp"

namespace quorv::testpeers {

class DvcScript : public ScriptedChannel {
  public:
    explicit DvcScript(std::string name) : name_(std::move(name)) {}
    ~DvcScript() override;
    DvcScript(const DvcScript&) = delete;
    DvcScript& operator=(const DvcScript&) = delete;

    void poll(void* vcm) override;
    void closed() override;

    // Whether the client took the channel (its create response said yes).
    bool wait_open(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Queues a message for the next poll (the test wakes the server).
    void send(std::vector<std::uint8_t> message);
    // Waits until `done` holds for the client's messages so far; false when `limit` passed first.
    bool wait_for(const std::function<bool(const std::vector<std::vector<std::uint8_t>>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::vector<std::vector<std::uint8_t>> received() const;

  private:
    std::string name_;
    void* channel_ = nullptr;
    bool open_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::uint8_t>> outgoing_;
    std::vector<std::vector<std::uint8_t>> received_;
};

}  // namespace quorv::testpeers

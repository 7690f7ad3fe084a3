// The server side of the touch and pen input channel for the scripted RDP server: it opens the
// dynamic channel once the dynamic channels are up, announces itself ready with the version a test
// gives, and records every contact the client sends, decoded here. (FreeRDP 2's own input channel
// server opens its channel for "the current session", which FreeRDP's channel manager refuses.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "peers/rdp_script_server.hpp"

namespace quorv::testpeers {

struct ReceivedContact {
    bool pen = false;
    std::uint32_t contact_id = 0;  // the pen's device id for pens
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t flags = 0;
    std::uint32_t fields_present = 0;
    std::uint32_t pressure = 0;
};

class TouchScript : public ScriptedChannel {
  public:
    // `version` is the protocol version of the server's ready message; from version 3 on it also
    // carries `features`.
    explicit TouchScript(std::uint32_t version, std::uint32_t features = 0);
    ~TouchScript() override;
    TouchScript(const TouchScript&) = delete;
    TouchScript& operator=(const TouchScript&) = delete;

    void poll(void* vcm) override;
    void closed() override;

    // Waits until the client answered the ready message; false when `limit` passed first.
    bool wait_client_ready(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits until `done` holds for the contacts received so far.
    bool wait_for(const std::function<bool(const std::vector<ReceivedContact>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::vector<ReceivedContact> contacts() const;

  private:
    void handle(const std::vector<std::uint8_t>& pdu);

    std::uint32_t version_;
    std::uint32_t features_;
    void* channel_ = nullptr;
    bool sent_ready_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool client_ready_ = false;
    std::vector<ReceivedContact> contacts_;
};

}  // namespace quorv::testpeers

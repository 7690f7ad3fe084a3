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
#include <optional>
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
    std::uint32_t orientation = 0;  // touch
    std::int32_t rect[4] = {0, 0, 0, 0};
    std::uint32_t pen_flags = 0;  // pen
    std::uint32_t rotation = 0;
    std::int32_t tilt_x = 0;
    std::int32_t tilt_y = 0;
    std::size_t frame = 0;  // which frame of its message (0 the first)
    bool operator==(const ReceivedContact&) const = default;
};

// The client's ready answer.
struct ClientReady {
    std::uint32_t flags = 0;
    std::uint32_t version = 0;
    std::uint16_t max_contacts = 0;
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
    std::optional<ClientReady> client_ready() const;
    // Sends the suspend-touch (true) or resume-touch (false) message on the next poll (the test
    // wakes the server), followed by the ready message again: once the client's answer to it arrives
    // (`wait_ready_answers`), the client has read the suspend or resume before it.
    void suspend_touch(bool suspend);
    bool wait_ready_answers(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The contact ids of the client's dismiss-hovering messages so far.
    std::vector<std::uint8_t> dismissed() const;
    bool wait_dismissed(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // How many touch and pen event messages arrived.
    std::size_t messages() const;
    // Waits until `done` holds for the contacts received so far.
    bool wait_for(const std::function<bool(const std::vector<ReceivedContact>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::vector<ReceivedContact> contacts() const;
    // How many contacts each touch or pen frame held, frame after frame across messages.
    std::vector<std::size_t> frame_sizes() const;

  private:
    void handle(const std::vector<std::uint8_t>& pdu);
    std::vector<std::uint8_t> ready_message() const;

    std::uint32_t version_;
    std::uint32_t features_;
    void* channel_ = nullptr;
    bool sent_ready_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<ClientReady> client_ready_;
    std::size_t ready_answers_ = 0;
    std::vector<ReceivedContact> contacts_;
    std::vector<std::size_t> frame_sizes_;
    std::vector<std::uint8_t> dismissed_;
    std::size_t messages_ = 0;
    std::vector<std::vector<std::uint8_t>> outgoing_;
};

}  // namespace quorv::testpeers

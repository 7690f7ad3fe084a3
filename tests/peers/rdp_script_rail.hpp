// The server side of the RemoteApp channel ("rail") for the scripted RDP server: it switches the
// peer into RemoteApp mode, opens the channel once the client joined it, sends the PDUs a test
// gives it (encoded here as the protocol writes them) and records every client PDU, decoded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "peers/rdp_script_server.hpp"

namespace quorv::testpeers {

struct RailClientPdu {
    std::uint16_t type = 0;  // TS_RAIL_ORDER_*
    std::vector<std::uint8_t> body;
    // Decoded fields, as far as the type has them.
    std::uint32_t build_number = 0;   // handshake
    std::uint32_t flags = 0;          // client status; execute flags
    std::uint32_t parameter = 0;      // system parameter
    std::vector<std::uint16_t> rect;  // its rectangle, when it has one
    std::string executable;           // execute (ASCII only)
    std::string working_dir;
    std::string arguments;
    std::uint32_t window_id = 0;  // activate, system command, get application id
    std::uint16_t command = 0;    // system command
};

namespace rail_pdu {
constexpr std::uint16_t kExec = 0x0001;
constexpr std::uint16_t kActivate = 0x0002;
constexpr std::uint16_t kSysParam = 0x0003;
constexpr std::uint16_t kSysCommand = 0x0004;
constexpr std::uint16_t kHandshake = 0x0005;
constexpr std::uint16_t kClientStatus = 0x000B;
constexpr std::uint16_t kGetAppIdRequest = 0x000E;

std::vector<std::uint8_t> handshake(std::uint32_t build);
std::vector<std::uint8_t> handshake_ex(std::uint32_t build, std::uint32_t flags);
std::vector<std::uint8_t> exec_result(std::uint16_t flags, std::uint16_t result, std::uint32_t raw,
                                      const std::string& executable);
std::vector<std::uint8_t> zorder_sync(std::uint32_t window_id);
std::vector<std::uint8_t> cloak(std::uint32_t window_id, bool cloaked);
std::vector<std::uint8_t> min_max_info(std::uint32_t window_id);
std::vector<std::uint8_t> app_id_response(std::uint32_t window_id, const std::string& id);
}  // namespace rail_pdu

class RailScript : public ScriptedChannel {
  public:
    void configure(void* settings) override;
    void poll(void* vcm) override;
    void closed() override;

    // Queues a server PDU; it goes out once the channel is open (call the server's wake()).
    void send(std::vector<std::uint8_t> pdu);
    // Every client PDU so far, in order.
    std::vector<RailClientPdu> received() const;
    // Waits until `done` holds for the received PDUs; false when `limit` passed first.
    bool wait_for(const std::function<bool(const std::vector<RailClientPdu>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits until the channel is open; false when `limit` passed first.
    bool wait_open(std::chrono::milliseconds limit = std::chrono::seconds(30));

  private:
    void read();

    void* channel_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::deque<std::vector<std::uint8_t>> outgoing_;
    std::vector<RailClientPdu> received_;
};

}  // namespace quorv::testpeers

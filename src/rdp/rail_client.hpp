// The RemoteApp channel's client state: the server's handshake, the initialization messages that
// answer it, the bounded queue of requests made before the client may send them, the execute
// requests still waiting for their result, and the events recorded for the application. It holds
// no connection: server PDUs come in already decoded, and what it returns are the client PDUs to
// send, in order. Used on the session thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorv::rdp {

namespace rail {

inline constexpr std::uint32_t kDefaultClientStatusFlags = 0x284;
inline constexpr std::size_t kMaxQueuedRequests = 128;
inline constexpr std::size_t kMaxPendingExecutes = 64;
inline constexpr std::size_t kMaxEvents = 256;

// System parameters the client announces.
inline constexpr std::uint32_t kSpiDisplayChange = 0xF001;
inline constexpr std::uint32_t kSpiSetWorkArea = 0x002F;
inline constexpr std::uint32_t kSpiSetDragFullWindows = 0x0025;
inline constexpr std::uint32_t kSpiSetKeyboardCues = 0x100B;
inline constexpr std::uint32_t kSpiSetKeyboardPref = 0x0045;
inline constexpr std::uint32_t kSpiSetMouseButtonSwap = 0x0021;

// Execute request flags (TS_RAIL_EXEC_FLAG_*): every defined bit.
inline constexpr std::uint16_t kExecFlagsDefined = 0x001F;

struct Rect16 {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t right = 0;
    std::uint16_t bottom = 0;
    bool operator==(const Rect16&) const = default;
};

// Client PDUs.
struct Handshake {
    std::uint32_t build_number = 0;
    bool operator==(const Handshake&) const = default;
};
struct ClientInformation {
    std::uint32_t flags = 0;
    bool operator==(const ClientInformation&) const = default;
};
struct SystemParameter {
    std::uint32_t parameter = 0;
    std::variant<Rect16, bool> value;
    bool operator==(const SystemParameter&) const = default;
};
struct Execute {
    std::uint16_t flags = 0;
    std::string executable;  // UTF-8
    std::string working_dir;
    std::string arguments;
    bool operator==(const Execute&) const = default;
};
struct Activate {
    std::uint32_t window_id = 0;
    bool enabled = false;
    bool operator==(const Activate&) const = default;
};
struct SystemMenu {
    std::uint32_t window_id = 0;
    std::int16_t left = 0;
    std::int16_t top = 0;
    bool operator==(const SystemMenu&) const = default;
};
struct SystemCommand {
    std::uint32_t window_id = 0;
    std::uint16_t command = 0;  // SC_SIZE, SC_MOVE, SC_MINIMIZE, ...
    bool operator==(const SystemCommand&) const = default;
};
struct NotifyEvent {
    std::uint32_t window_id = 0;
    std::uint32_t notify_icon_id = 0;
    std::uint32_t message = 0;  // WM_LBUTTONDOWN, NIN_SELECT, ...
    bool operator==(const NotifyEvent&) const = default;
};
struct GetApplicationId {
    std::uint32_t window_id = 0;
    bool operator==(const GetApplicationId&) const = default;
};

// The window requests the application may make.
using Input = std::variant<Activate, SystemMenu, SystemCommand, NotifyEvent, GetApplicationId>;
// One request as the application makes it.
using Request = std::variant<Execute, Input>;
// One client PDU to send on the channel.
using Message = std::variant<Handshake, ClientInformation, SystemParameter, Execute, Activate, SystemMenu,
                             SystemCommand, NotifyEvent, GetApplicationId>;

// Server PDUs, decoded.
namespace server {
struct Handshake {
    std::uint32_t build_number = 0;
};
struct HandshakeEx {
    std::uint32_t build_number = 0;
    std::uint32_t flags = 0;
};
struct ExecuteResult {
    std::uint16_t flags = 0;
    std::uint16_t result = 0;  // RAIL_EXEC_S_OK, RAIL_EXEC_E_*
    std::uint32_t raw_result = 0;
    std::string executable;
    bool operator==(const ExecuteResult&) const = default;
};
struct ApplicationId {
    std::uint32_t window_id = 0;
    std::string application_id;
    std::optional<std::uint32_t> process_id;
    std::optional<std::string> process_image_name;
    bool operator==(const ApplicationId&) const = default;
};
struct SystemParameters {
    std::uint32_t parameter = 0;
    std::uint8_t value = 0;
    bool operator==(const SystemParameters&) const = default;
};
struct LanguageBar {
    std::uint32_t status = 0;
    bool operator==(const LanguageBar&) const = default;
};
struct Compartment {
    std::uint32_t ime_state = 0;
    std::uint32_t ime_conversion_mode = 0;
    std::uint32_t ime_sentence_mode = 0;
    std::uint32_t kana_mode = 0;
    bool operator==(const Compartment&) const = default;
};
struct ZOrderSync {
    std::uint32_t window_id = 0;
    bool operator==(const ZOrderSync&) const = default;
};
struct Cloak {
    std::uint32_t window_id = 0;
    bool cloaked = false;
    bool operator==(const Cloak&) const = default;
};
struct PowerDisplayRequest {
    bool active = false;
    bool operator==(const PowerDisplayRequest&) const = default;
};
// Accepted and ignored.
struct MinMaxInfo {};
struct MoveSize {};
struct TaskbarInfo {};
}  // namespace server

using Control = std::variant<server::SystemParameters, server::LanguageBar, server::Compartment,
                             server::ZOrderSync, server::Cloak, server::PowerDisplayRequest>;

using ServerPdu =
    std::variant<server::Handshake, server::HandshakeEx, server::ExecuteResult, server::ApplicationId,
                 server::SystemParameters, server::LanguageBar, server::Compartment, server::ZOrderSync,
                 server::Cloak, server::PowerDisplayRequest, server::MinMaxInfo, server::MoveSize,
                 server::TaskbarInfo>;

// Events for the application.
namespace event {
struct Handshake {
    std::optional<std::uint32_t> handshake_ex_flags;  // absent for a plain handshake
    std::uint32_t initialization_message_count = 0;
    std::uint32_t queued_execute_count = 0;
    bool operator==(const Handshake&) const = default;
};
struct QueueReleased {
    std::uint32_t released_execute_count = 0;
    bool operator==(const QueueReleased&) const = default;
};
}  // namespace event
using Event = std::variant<event::Handshake, event::QueueReleased, server::ExecuteResult,
                           server::ApplicationId, Control>;

// The sentence for an execute result code (RAIL_EXEC_S_OK, RAIL_EXEC_E_*).
std::string_view execute_result_text(std::uint16_t result);

// Checks a request against the protocol's limits: the execute flags, a non-empty executable of at
// most 260 UTF-16 units, a working directory of at most 260 and arguments of at most 8000, the
// system commands and notify messages the protocol defines. The error is "RAIL client request:
// <reason>".
Status validate_request(const Request& request);

class Client {
  public:
    Client(std::uint32_t build_number, std::uint32_t client_status_flags, std::uint16_t desktop_width,
           std::uint16_t desktop_height);

    // One server PDU; the client PDUs that answer it (the initialization messages for the first
    // handshake, nothing otherwise). Errors here and below are the channel's sentences ("received
    // unmatched RAIL execute result", "queued RAIL PDUs", ...); the session puts them in context.
    Result<std::vector<Message>> process(const ServerPdu& pdu);
    // A request: its PDU at once when the channel is established and released, else queued.
    Result<std::vector<Message>> submit(const Request& request);
    // Stores the desktop size; once established, the two messages announcing it.
    std::vector<Message> set_desktop_size(std::uint16_t width, std::uint16_t height);
    // Releases the requests queued before the handshake, once; nothing before the handshake.
    Result<std::vector<Message>> release_queue();
    std::vector<Event> take_events();

    bool established() const { return established_; }
    bool released() const { return released_; }
    std::size_t queued() const { return queued_.size(); }
    std::size_t pending_executes() const { return pending_.size(); }

  private:
    struct PendingExecute {
        std::string executable;
        std::uint16_t flags;
    };
    Result<std::vector<Message>> send(const Request& request);
    Status record(Event event);
    std::vector<Message> initialization_messages() const;

    std::uint32_t build_number_;
    std::uint32_t client_status_flags_;
    std::uint16_t desktop_width_;
    std::uint16_t desktop_height_;
    bool established_ = false;
    bool released_ = false;
    std::deque<Request> queued_;
    std::deque<PendingExecute> pending_;
    std::deque<Event> events_;
};

}  // namespace rail

}  // namespace quorv::rdp

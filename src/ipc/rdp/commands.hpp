// The remote-desktop commands: connect (which starts or re-attaches a session), pointer, key and
// Unicode input, touch contacts, frame acknowledgement, resize, clipboard sync and disconnect. Every command
// holds the session registry's lock for its whole body and never waits for the server.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "records/session_records.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::rdp_cmd {

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::rdp_commands";

struct RdpConnectArgs {
    records::RdpConnectParams params;
    std::optional<std::string> sessionId;
};
BOOST_DESCRIBE_STRUCT(RdpConnectArgs, (), (params, sessionId))

struct RdpMouseArgs {
    std::string id;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::string action;
    std::uint8_t button = 0;
    std::int16_t delta = 0;
};
BOOST_DESCRIBE_STRUCT(RdpMouseArgs, (), (id, x, y, action, button, delta))

struct RdpKeyArgs {
    std::string id;
    std::uint8_t scancode = 0;
    bool extended = false;
    bool release = false;
};
BOOST_DESCRIBE_STRUCT(RdpKeyArgs, (), (id, scancode, extended, release))

struct RdpUnicodeArgs {
    std::string id;
    std::uint16_t code = 0;
    bool release = false;
};
BOOST_DESCRIBE_STRUCT(RdpUnicodeArgs, (), (id, code, release))

// One finger of a touch frame: its contact id, its place on the desktop, and "down", "move", "up"
// or "cancel".
struct RdpTouchContact {
    std::uint8_t contactId = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::string action;
};
BOOST_DESCRIBE_STRUCT(RdpTouchContact, (), (contactId, x, y, action))

// Every finger on the screen at one moment, the ones that changed and the ones that did not.
struct RdpTouchArgs {
    std::string id;
    std::vector<RdpTouchContact> contacts;
};
BOOST_DESCRIBE_STRUCT(RdpTouchArgs, (), (id, contacts))

struct RdpResizeArgs {
    std::string id;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
BOOST_DESCRIBE_STRUCT(RdpResizeArgs, (), (id, width, height))

struct RdpIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(RdpIdArgs, (), (id))

// `refresh`: the page could not draw the message it acknowledges (or lost its picture otherwise):
// the next message carries the whole desktop.
struct RdpAckArgs {
    std::string id;
    std::optional<bool> refresh;
};
BOOST_DESCRIBE_STRUCT(RdpAckArgs, (), (id, refresh))

boost::asio::awaitable<Status> rdp_connect(dispatch::FrontendCall& call, state::AppState& state,
                                           RdpConnectArgs& args);
boost::asio::awaitable<Status> rdp_mouse(state::AppState& state, RdpMouseArgs& args);
boost::asio::awaitable<Status> rdp_key(state::AppState& state, RdpKeyArgs& args);
boost::asio::awaitable<Status> rdp_unicode(state::AppState& state, RdpUnicodeArgs& args);
boost::asio::awaitable<Status> rdp_touch(state::AppState& state, RdpTouchArgs& args);
boost::asio::awaitable<Status> rdp_ack(state::AppState& state, RdpAckArgs& args);
boost::asio::awaitable<Status> rdp_resize(state::AppState& state, RdpResizeArgs& args);
boost::asio::awaitable<Status> rdp_clipboard_sync(state::AppState& state, RdpIdArgs& args);
boost::asio::awaitable<Status> rdp_disconnect(state::AppState& state, RdpIdArgs& args);
boost::asio::awaitable<Status> rdp_disconnect_all(state::AppState& state);

}  // namespace quorv::ipc::rdp_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::rdp_cmd::RdpConnectArgs> {
    static constexpr std::string_view name = "RdpConnectArgs";
};
template <>
struct record_traits<ipc::rdp_cmd::RdpMouseArgs> {
    static constexpr std::string_view name = "RdpMouseArgs";
};
template <>
struct record_traits<ipc::rdp_cmd::RdpKeyArgs> {
    static constexpr std::string_view name = "RdpKeyArgs";
};
template <>
struct record_traits<ipc::rdp_cmd::RdpUnicodeArgs> {
    static constexpr std::string_view name = "RdpUnicodeArgs";
};
template <>
struct record_traits<ipc::rdp_cmd::RdpTouchContact> {
    static constexpr std::string_view name = "RdpTouchContact";
};
template <>
struct record_traits<ipc::rdp_cmd::RdpTouchArgs> {
    static constexpr std::string_view name = "RdpTouchArgs";
};
template <>
struct record_traits<ipc::rdp_cmd::RdpResizeArgs> {
    static constexpr std::string_view name = "RdpResizeArgs";
};
template <>
struct record_traits<ipc::rdp_cmd::RdpIdArgs> {
    static constexpr std::string_view name = "RdpIdArgs";
};
}  // namespace quorv::records

// The VNC commands: open (or re-attach) a desktop, the panel's inputs, acknowledgements and
// disconnects. Outcomes of a connection arrive as "vnc-status-" + id events, never as the answer of
// vnc_connect.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "records/traits.hpp"
#include "sessions/records.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::vnc_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::vnc_commands";

struct VncConnectParams {
    std::string id;
    std::string host;
    std::uint16_t port = 0;
    std::string password;  // absent: empty
    std::optional<sessions::SecretRef> passwordRef;
    std::optional<std::string> viaSessionId;
};
BOOST_DESCRIBE_STRUCT(VncConnectParams, (), (id, host, port, password, passwordRef, viaSessionId))

// The panel's stream channel `onFrame` is read from the call itself.
struct VncConnectArgs {
    VncConnectParams params;
    std::optional<std::string> sessionId;
};
BOOST_DESCRIBE_STRUCT(VncConnectArgs, (), (params, sessionId))

struct VncIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(VncIdArgs, (), (id))

struct VncMouseArgs {
    std::string id;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::string action;
    std::uint8_t button = 0;
    std::int16_t delta = 0;
};
BOOST_DESCRIBE_STRUCT(VncMouseArgs, (), (id, x, y, action, button, delta))

struct VncKeyArgs {
    std::string id;
    std::uint32_t keysym = 0;
    bool down = false;
};
BOOST_DESCRIBE_STRUCT(VncKeyArgs, (), (id, keysym, down))

struct VncResizeArgs {
    std::string id;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
BOOST_DESCRIBE_STRUCT(VncResizeArgs, (), (id, width, height))

Task<void> vnc_connect(dispatch::FrontendCall& call, state::AppState& state, VncConnectArgs& args);
Task<void> vnc_disconnect(state::AppState& state, VncIdArgs& args);
Task<void> vnc_disconnect_all(state::AppState& state);
Task<void> vnc_ack(state::AppState& state, VncIdArgs& args);
Task<void> vnc_mouse(state::AppState& state, VncMouseArgs& args);
Task<void> vnc_key(state::AppState& state, VncKeyArgs& args);
Task<void> vnc_resize(state::AppState& state, VncResizeArgs& args);
Task<void> vnc_clipboard_sync(state::AppState& state, VncIdArgs& args);

}  // namespace quorv::ipc::vnc_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::vnc_cmd::VncConnectParams> {
    static constexpr std::string_view name = "VncConnectParams";
    static constexpr std::string_view defaults[] = {"password"};
    static constexpr records::alias aliases[] = {{"passwordRef", "password_ref"}};
};
template <>
struct record_traits<ipc::vnc_cmd::VncConnectArgs> {
    static constexpr std::string_view name = "VncConnectArgs";
};
template <>
struct record_traits<ipc::vnc_cmd::VncIdArgs> {
    static constexpr std::string_view name = "VncIdArgs";
};
template <>
struct record_traits<ipc::vnc_cmd::VncMouseArgs> {
    static constexpr std::string_view name = "VncMouseArgs";
};
template <>
struct record_traits<ipc::vnc_cmd::VncKeyArgs> {
    static constexpr std::string_view name = "VncKeyArgs";
};
template <>
struct record_traits<ipc::vnc_cmd::VncResizeArgs> {
    static constexpr std::string_view name = "VncResizeArgs";
};
}  // namespace quorv::records

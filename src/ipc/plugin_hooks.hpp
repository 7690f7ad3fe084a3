// The plug-in hook task a command starts after a connection or a tunnel changed.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace quorv::ipc {

// Payloads of the plug-in hooks.
struct SessionConnectedHook {
    std::string connectionId;
    std::string host;
    std::string username;
};
BOOST_DESCRIBE_STRUCT(SessionConnectedHook, (), (connectionId, host, username))

struct SessionDisconnectedHook {
    std::string connectionId;
};
BOOST_DESCRIBE_STRUCT(SessionDisconnectedHook, (), (connectionId))

struct TunnelStartedHook {
    std::string tunnelId;
    std::uint16_t localPort = 0;
};
BOOST_DESCRIBE_STRUCT(TunnelStartedHook, (), (tunnelId, localPort))

struct TunnelStoppedHook {
    std::string tunnelId;
};
BOOST_DESCRIBE_STRUCT(TunnelStoppedHook, (), (tunnelId))

struct PluginHookEvent {
    std::string name;          // "session:connected", "session:disconnected", "tunnel:started", ...
    std::string payload_json;  // a JSON object
};
PluginHookEvent hook_event(const SessionConnectedHook& payload);
PluginHookEvent hook_event(const SessionDisconnectedHook& payload);
PluginHookEvent hook_event(const TunnelStartedHook& payload);
PluginHookEvent hook_event(const TunnelStoppedHook& payload);

// Hands one hook to the loaded plug-ins, holding the plug-in manager's lock for the whole
// dispatch. The plug-in subsystem supplies it; this build has none, so hooks go nowhere.
using PluginHookDispatcher = std::function<boost::asio::awaitable<void>(PluginHookEvent event)>;

// Starts the hook task on `executor` and returns at once. The task's outcome is dropped and
// nothing is logged: a failing plug-in never affects the command that started it.
void start_plugin_hook_task(const boost::asio::any_io_executor& executor, PluginHookDispatcher dispatcher,
                            PluginHookEvent event);

}  // namespace quorv::ipc

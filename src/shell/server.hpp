// The HTTP + WebSocket server of the front-end channel, bound to 127.0.0.1 only: it serves the
// embedded assets to pages that hold the session cookie and carries /ipc calls, replies, events
// and stream-channel messages between the pages and the command dispatcher.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "shell/access.hpp"
#include "shell/assets.hpp"
#include "shell/connection.hpp"
#include "shell/page_hooks.hpp"
#include "shell/plugin_router.hpp"
#include "shell/window_hub.hpp"

namespace quorv::shell {

// Hands an application command call to the dispatcher; false when the name is not a command.
using DispatchFn = std::function<bool(dispatch::FrontendCall)>;

struct ServerOptions {
    SendLimits limits{};
    // Handed in by the application (the command layer's invoke_dispatch); without one every
    // application command is not found.
    DispatchFn dispatch;
    // Fixed token (tests); a fresh random one when absent.
    std::optional<std::string> token_hex;
    bool headless = true;
    std::size_t max_message_bytes = 64u << 20;
    // Connections that have not yet shown the token or cookie: at most this many are kept (the
    // oldest is closed for a new one), and each has `guest_timeout` to send its first request.
    std::size_t max_guests = 32;
    std::chrono::steady_clock::duration guest_timeout = std::chrono::seconds(10);
    // Told of every page connection, its acknowledgements and its end.
    PageHooks pages;
    // The threads that carry the page connections (see server_threads.hpp); 0: chosen from the
    // number of hardware threads.
    unsigned channel_threads = 0;
};

// Reads the port kept by an earlier launch; nothing when the file is absent or not a port.
std::optional<std::uint16_t> read_saved_port(const std::filesystem::path& file);
Status save_port(const std::filesystem::path& file, std::uint16_t port);

class Server {
  public:
    Server(boost::asio::any_io_executor executor, AssetTable assets, ServerOptions options = {});
    ~Server();  // NOLINT(bugprone-exception-escape): see server.cpp
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 on the port kept in `port_file` (any free port when there is none or it
    // is taken) and keeps the bound port there. Starts accepting.
    Status listen(const std::filesystem::path& port_file);
    // Binds 127.0.0.1:`port` (0: any free port) and starts accepting.
    Status listen_on(std::uint16_t port);
    // Stops accepting and closes every connection.
    void stop();

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT/?token=..."
    std::string page_address() const;
    const AccessPolicy& policy() const;

    // The key that binds window `label` to the pages the shell itself opens in it: a page that
    // presents it ("/ipc?window=LABEL&window_key=KEY") holds the label whatever other page
    // claims it. The same key for every call with one label.
    std::string window_key(std::string_view label);

    std::shared_ptr<ChannelContext> context() const;
    dispatch::Emitter& emitter();
    PluginRouter& plugins();

    // Number of calls handed to the dispatcher or to the plug-in router since start.
    std::uint64_t calls_delivered() const;

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace quorv::shell

// One VNC session: the task that connects to a VNC server (20 s for TCP and handshake), reports the
// outcome as "vnc-status-" + id, then serves five sources in a fixed order — the panel's commands,
// the server's events, a 16 ms update-request tick, the acknowledgement wake-up and the frame
// gathering deadline — until it ends with a reason ("closed" status). Frames go out paced through
// src/frames; a resize runs beside the loop on the same client.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames/frame_state.hpp"
#include "frames/pacing.hpp"
#include "platform/local_clipboard.hpp"
#include "runtime/channel.hpp"
#include "vnc/input.hpp"
#include "vnc/status.hpp"

namespace quorv::vnc {

inline constexpr std::string_view kSessionLogTarget = "quorv_lib::vnc";
inline constexpr std::chrono::seconds kHandshakeLimit{20};
inline constexpr std::chrono::milliseconds kUpdateTick{16};
inline constexpr std::chrono::seconds kResizeLimit{5};

// Where to connect and with what password (resolved by the connect command; never logged).
// These records have a defaulted constructor so they are not aggregates (GCC 12 copies a prvalue
// aggregate argument of a coroutine bit by bit, which frees its members twice).
struct VncConnectParams {
    VncConnectParams() = default;
    std::string id;
    std::string host;
    std::uint16_t port = 0;
    std::string password;
};

// A local port on 127.0.0.1 that leads to the server; the connection behind it lives as long as
// `keep_alive` is held.
struct VncTunnel {
    VncTunnel() = default;
    std::uint16_t local_port = 0;
    std::shared_ptr<void> keep_alive;
};

// What a running session shares with its registry entry: the command channel, the pacing of
// frame messages, the panel's frame outlet and the task's end.
struct VncSessionLink {
    explicit VncSessionLink(std::shared_ptr<frames::FrameOutlet> outlet) : sink(std::move(outlet)) {}

    runtime::Channel<VncCommand> commands{kVncCommandCapacity};
    frames::FrameAck pacing;
    frames::FrameSink sink;
    std::atomic<bool> finished{false};
    // Set by an abort: the task stops at its next wake-up without a status or a closing line.
    std::atomic<bool> aborted{false};

    // Stops the task at its next wake-up (the handshake is waited for), silently.
    void abort() {
        aborted = true;
        commands.close();
    }
};

struct VncSessionEnv {
    VncSessionEnv() = default;
    EventSender emit;
    // The desktop clipboard: written with the server's clipboard text (its calls may block, so they
    // run on the blocking pool). The registry gives each session the one it was opened with.
    std::shared_ptr<platform::LocalClipboard> clipboard = platform::make_headless_clipboard();
    std::chrono::steady_clock::duration handshake_limit = kHandshakeLimit;
    // The encodings offered (tests offer fewer); empty: the client's default list.
    std::vector<std::int32_t> encodings;
};

// The session task. Runs on `strand` (every call on the RFB client shares it); sets
// link->finished when it ends, whatever the way.
boost::asio::awaitable<void> run_vnc_session(VncSessionEnv env, VncConnectParams params,
                                             std::optional<VncTunnel> tunnel,
                                             std::shared_ptr<VncSessionLink> link);

// Starts run_vnc_session on a new strand of `executor`.
void start_vnc_session(const boost::asio::any_io_executor& executor, VncSessionEnv env,
                       VncConnectParams params, std::optional<VncTunnel> tunnel,
                       std::shared_ptr<VncSessionLink> link);

}  // namespace quorv::vnc

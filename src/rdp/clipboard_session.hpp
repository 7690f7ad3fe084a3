// The clipboard of one running session: loads FreeRDP's cliprdr channel into each connection when
// the session has a clipboard backend, binds a fresh ClipboardChannel (with a fresh backend) when
// the channel connects, hands it the commands of the session's clipboard queue and runs its sweep
// every 5 seconds. Used by the session thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "rdp/clipboard_channel.hpp"
#include "rdp/clipboard_queue.hpp"

using rdpContext = struct rdp_context;
using rdpSettings = struct rdp_settings;

namespace quorv::rdp {

inline constexpr std::uint64_t kClipboardSweepMs = 5000;

class SessionClipboard {
  public:
    SessionClipboard(std::optional<ClipboardBackendFactory> factory, std::shared_ptr<ClipboardQueue> queue,
                     std::string log_id);
    ~SessionClipboard();
    SessionClipboard(const SessionClipboard&) = delete;
    SessionClipboard& operator=(const SessionClipboard&) = delete;

    // Adds the clipboard channel to a connection about to be made (the session has registered the
    // addin provider that finds FreeRDP's built-in channels); false when FreeRDP refuses it.
    bool load(rdpContext* context, rdpSettings* settings);
    void channel_connected(const char* name, void* iface);
    void channel_disconnected(const char* name, void* iface);
    // Ends the current connection's channel (before its context is freed).
    void drop_channel();

    // Every queued command to the channel. A failure of the channel ends the session; its text.
    Status drain();
    // Runs the sweep when it is due; the milliseconds until the next one.
    std::uint64_t tick(std::uint64_t now_ms);

  private:
    std::optional<ClipboardBackendFactory> factory_;
    std::shared_ptr<ClipboardQueue> queue_;
    std::string log_id_;
    CliprdrClientContext* context_ = nullptr;
    std::unique_ptr<ClipboardChannel> channel_;
    std::uint64_t next_sweep_ = 0;
};

}  // namespace quorv::rdp

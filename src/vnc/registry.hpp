// The live VNC sessions by panel id, kept in the application state behind one asynchronous lock:
// commands hold it only for a lookup and a send that never waits. An entry outlives its task until
// a disconnect or the next connect under the same id; dropping an entry closes the session's
// command channel, which ends the session ("closed").
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "frames/outlet.hpp"
#include "vnc/session.hpp"

namespace quorv::vnc {

inline constexpr std::string_view kNoCapacity = "no available capacity";
inline constexpr std::string_view kChannelClosed = "channel closed";

// A registry entry: the sending side of the session's channel (closed when the entry is dropped).
class VncSessionHandle {
  public:
    explicit VncSessionHandle(std::shared_ptr<VncSessionLink> link) : link_(std::move(link)) {}
    ~VncSessionHandle();
    VncSessionHandle(VncSessionHandle&&) noexcept = default;
    VncSessionHandle& operator=(VncSessionHandle&&) noexcept;
    VncSessionHandle(const VncSessionHandle&) = delete;
    VncSessionHandle& operator=(const VncSessionHandle&) = delete;

    const std::shared_ptr<VncSessionLink>& link() const { return link_; }
    bool running() const { return link_ && !link_->finished.load(); }

  private:
    std::shared_ptr<VncSessionLink> link_;
};

// "no VNC session " + id.
std::string no_session_text(std::string_view id);

class VncRegistry {
  public:
    // Sessions start with `env` (its emitter and limits; the clipboard is given per session).
    explicit VncRegistry(VncSessionEnv env);

    // True when an entry exists under `id` and its task has not finished.
    bool running(std::string_view id) const;

    // Re-attaches the panel of a running session (new outlet, whole desktop next, "connected"
    // emitted; `params` and `tunnel` dropped), or starts a new session, replacing a finished entry.
    // A new session's task runs on a strand of `executor` and writes the server's clipboard text to
    // `clipboard` (null: the registry's default).
    void register_session(const boost::asio::any_io_executor& executor,
                          std::shared_ptr<frames::FrameOutlet> outlet, VncConnectParams params,
                          std::optional<VncTunnel> tunnel,
                          std::shared_ptr<platform::LocalClipboard> clipboard);

    // Queues without waiting: "no VNC session " + id, "no available capacity" or "channel closed".
    Status send(std::string_view id, VncCommand command);
    // One frame message shown: in flight down by one (never below 0), the session woken.
    Status ack(std::string_view id);
    // Removes the entry and queues Close; aborts the task when Close cannot be queued.
    Status close(std::string_view id);
    // Takes every entry out ("closing on exit" each) and closes it likewise.
    void close_all();

    std::size_t size() const { return entries_.size(); }
    // The shared state of an entry (tests).
    std::shared_ptr<VncSessionLink> link(std::string_view id) const;

  private:
    VncSessionEnv env_;
    std::map<std::string, VncSessionHandle, std::less<>> entries_;
};

}  // namespace quorv::vnc

// One remote-desktop session on FreeRDP 2: built from a validated configuration and the sending end
// of its output channel, run to its end on a thread of its own (run_rdp_session_task blocks).
//
// The session connects (freerdp_connect; the stop signal and a 60-second limit that stands still
// while a certificate question is open abort it), announces "connected", then waits on FreeRDP's
// event handles and its own wake-up event: the desktop image (gdi, 32-bit BGRX) goes out as
// FullImage after each painted update, the server's pointer as pointer events, the application's
// input goes to FreeRDP's input sender. A resize request disconnects and connects again with the
// new size. Everything the session has to say leaves as DriverOutputEvent values; when it ends the
// sender is released, which closes the channel behind the last event.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rdp/clipboard_channel.hpp"
#include "rdp/clipboard_queue.hpp"
#include "rdp/config.hpp"
#include "rdp/drive_share.hpp"
#include "rdp/events.hpp"
#include "rdp/input_queue.hpp"
#include "rdp/output_channel.hpp"
#include "rdp/reconnect_gate.hpp"
#include "rdp/stop_signal.hpp"

namespace quorv::rdp {

// The sending ends into a session that the application keeps.
struct RdpSessionControl {
    std::shared_ptr<InputQueue> input;
    std::shared_ptr<StopSignal> stop;
    std::shared_ptr<StopSignal> shutdown;  // kept, never raised here
    std::shared_ptr<std::atomic<std::uint64_t>> shared_word;
    // Commands of the clipboard backend (unbounded; closed when the session ends).
    std::shared_ptr<ClipboardQueue> clipboard;
};

// Raises the stop signal: the session ends at once with Terminated(UserInitiated).
void stop_rdp_session(const RdpSessionControl& control);

class DriverSession {
  public:
    DriverSession(ValidatedRdpConfig config, OutputEventSender output, std::string log_id);
    ~DriverSession();
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    const RdpSessionControl& control() const { return control_; }
    const ValidatedRdpConfig& config() const { return config_; }
    // The folder every connection of this session shares as a drive (when drive redirection is on).
    void set_drive_share(std::optional<DriveShare> share) { drive_share_ = std::move(share); }
    // The clipboard backend of every connection (unless the configuration turns the clipboard off).
    void set_clipboard_backend(ClipboardBackendFactory factory) { clipboard_backend_ = std::move(factory); }
    // Whether the desktop goes out as its changed rectangles (true, the default) or whole after
    // every batch of the server's output (false).
    void set_region_updates(bool on) { region_updates_ = on; }
    // Automatic reconnection after a dropped connection: at most `max_attempts` in a row, each
    // announced and answered (reconnect_gate.hpp). Sessions are started without it.
    void set_auto_reconnect(std::optional<std::uint32_t> max_attempts, ReconnectWaits waits = {}) {
        auto_reconnect_max_attempts_ = max_attempts;
        reconnect_waits_ = waits;
    }

  private:
    friend void run_rdp_session_task(std::unique_ptr<DriverSession> session);
    friend void fail_rdp_session(std::unique_ptr<DriverSession> session, SessionError error);
    friend class SessionRun;
    ValidatedRdpConfig config_;
    OutputEventSender output_;
    std::string log_id_;
    RdpSessionControl control_;
    std::optional<DriveShare> drive_share_;
    std::optional<ClipboardBackendFactory> clipboard_backend_;
    bool region_updates_ = true;
    std::optional<std::uint32_t> auto_reconnect_max_attempts_;
    ReconnectWaits reconnect_waits_;
};

std::unique_ptr<DriverSession> new_rdp_session(ValidatedRdpConfig config, OutputEventSender output,
                                               std::string log_id);

// Runs the session to its end on the calling thread, then releases it (closing the output channel).
void run_rdp_session_task(std::unique_ptr<DriverSession> session);

// Ends a session that cannot run (its driver cannot be loaded): its only event is a connection
// failure with `error`, then the output channel closes as after a run.
void fail_rdp_session(std::unique_ptr<DriverSession> session, SessionError error);

// Names the calling thread, cut to the 15 bytes the system keeps (at a character boundary).
void set_thread_name(const std::string& name);

}  // namespace quorv::rdp

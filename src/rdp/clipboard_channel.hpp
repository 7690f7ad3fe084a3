// The clipboard channel of one connection, beside FreeRDP's cliprdr client: the capabilities and
// temporary folder at start, the file list we offer (it answers the server's FileGroupDescriptorW
// requests itself), the locks we take on the server's data and the ones the server takes on ours,
// the file contents requests in flight, and the expiry sweep over all of them. Every call runs on
// the session thread (FreeRDP's callbacks and the session's clipboard queue alike).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "rdp/clipboard_commands.hpp"

// FreeRDP names its struct so; the alias is the one its header declares.
using CliprdrClientContext = struct _cliprdr_client_context;  // NOLINT(bugprone-reserved-identifier)

namespace quorv::rdp {

// What the channel tells the program's side of the clipboard. Calls only pass data on; they never
// call back into the channel.
class ClipboardBackend {
  public:
    virtual ~ClipboardBackend() = default;
    virtual std::string temporary_folder() const = 0;
    virtual std::uint32_t client_capabilities() const = 0;
    virtual void on_ready() = 0;
    virtual void on_negotiated(std::uint32_t flags) = 0;
    virtual void on_remote_formats(std::vector<ClipboardFormat> formats) = 0;
    virtual void on_data_requested(std::uint32_t format_id) = 0;
    virtual void on_remote_data(FormatDataResponse response) = 0;
    virtual void on_file_contents_requested(FileContentsRequest request) = 0;
    virtual void on_remote_file_contents(FileContentsResponse response) = 0;
    virtual void on_locked(std::uint32_t clip_data_id) = 0;
    virtual void on_unlocked(std::uint32_t clip_data_id) = 0;
    virtual void on_remote_files(std::optional<std::uint32_t> clip_data_id,
                                 std::vector<FileDescriptor> files) = 0;
};

// Makes a backend for each new clipboard channel (each connection of a session).
using ClipboardBackendFactory = std::function<std::unique_ptr<ClipboardBackend>()>;

// Time limits of the channel, in milliseconds.
struct ClipboardLimits {
    std::uint64_t lock_inactivity_ms = 60'000;
    std::uint64_t lock_lifetime_ms = 7'200'000;
    std::uint64_t file_contents_ms = 60'000;
};

// The id under which we announce FileGroupDescriptorW (a registered format: 0xC000 and up).
inline constexpr std::uint32_t kOfferedFileFormatId = 0xC0F1;

inline constexpr std::uint32_t kCapStreamFileClip = 0x04;  // CB_STREAM_FILECLIP_ENABLED
inline constexpr std::uint32_t kCapCanLock = 0x10;         // CB_CAN_LOCK_CLIPDATA

// The most locks the server may hold on our file lists at once; past it the one it used longest
// ago ends.
inline constexpr std::size_t kMaxServerLocks = 256;

// Milliseconds since a process-wide instant taken at the first call.
std::uint64_t clipboard_clock_ms();

// The messages the channel sends to the server, as calls on it (FreeRDP's, or a test's).
struct ClipboardWire {
    virtual ~ClipboardWire() = default;
    virtual Status capabilities(std::uint32_t flags) = 0;
    virtual Status temporary_folder(const std::string& folder) = 0;
    virtual Status format_list(const std::vector<ClipboardFormat>& formats) = 0;
    virtual Status format_list_response(bool ok) = 0;
    virtual Status lock(std::uint32_t clip_data_id) = 0;
    virtual Status unlock(std::uint32_t clip_data_id) = 0;
    virtual Status format_data_request(std::uint32_t format_id) = 0;
    virtual Status format_data_response(const FormatDataResponse& response) = 0;
    virtual Status file_contents_request(const FileContentsRequest& request) = 0;
    virtual Status file_contents_response(const FileContentsResponse& response) = 0;
};

class ClipboardChannel {
  public:
    ClipboardChannel(std::unique_ptr<ClipboardBackend> backend, std::unique_ptr<ClipboardWire> wire,
                     std::string log_id, ClipboardLimits limits = {},
                     std::function<std::uint64_t()> clock = clipboard_clock_ms);

    // --- from the server ---
    void server_capabilities(std::uint32_t general_flags);
    Status monitor_ready();
    Status server_format_list(std::vector<ClipboardFormat> formats);
    Status server_format_data_request(std::uint32_t format_id);
    void server_format_data_response(FormatDataResponse response);
    void server_file_contents_request(FileContentsRequest request);
    void server_file_contents_response(FileContentsResponse response);
    void server_lock(std::uint32_t clip_data_id);
    void server_unlock(std::uint32_t clip_data_id);

    // --- from the backend (the session's clipboard queue); a failure has the context "CLIPRDR" ---
    Status handle(ClipboardCommand command);
    // Expires locks and stale requests; sends the Unlock PDUs it decides on.
    Status sweep();

    bool ready() const;
    std::uint32_t negotiated() const;
    // How many locks the server holds on our file lists.
    std::size_t server_lock_count() const;

  private:
    struct HeldLock {
        std::uint64_t taken = 0;
        std::uint64_t last_activity = 0;
        bool current = true;
    };
    struct OfferedLock {
        std::uint64_t last_request = 0;
    };

    Status need_ready(std::string_view what) const;

    std::unique_ptr<ClipboardBackend> backend_;
    std::unique_ptr<ClipboardWire> wire_;
    std::string log_id_;
    ClipboardLimits limits_;
    std::function<std::uint64_t()> clock_;

    mutable std::mutex mutex_;
    bool ready_ = false;
    bool files_announced_ = false;
    std::uint32_t server_flags_ = 0;
    std::uint32_t negotiated_ = 0;
    std::vector<FileDescriptor> offered_;
    std::optional<std::uint32_t> server_file_format_;
    std::optional<std::uint32_t> pending_request_;  // the format of our last data request
    std::optional<std::uint32_t> pending_lock_;     // the lock taken for that request
    std::uint32_t next_clip_data_id_ = 1;
    std::map<std::uint32_t, HeldLock> held_locks_;        // ours on the server's data
    std::map<std::uint32_t, OfferedLock> offered_locks_;  // the server's on our list
    std::map<std::uint32_t, std::pair<std::uint64_t, std::optional<std::uint32_t>>>
        requests_;  // stream → sent, lock
};

// Binds `channel` to FreeRDP's cliprdr context: the server's messages reach the channel, the
// channel's messages go out through the context. The channel must outlive the binding.
void bind_cliprdr(CliprdrClientContext* context, ClipboardChannel* channel);
// Detaches the channel again (FreeRDP skips callbacks that are not set).
void unbind_cliprdr(CliprdrClientContext* context);
std::unique_ptr<ClipboardWire> cliprdr_wire(CliprdrClientContext* context);

}  // namespace quorv::rdp

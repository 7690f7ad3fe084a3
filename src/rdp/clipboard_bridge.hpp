// The clipboard bridge of one remote-desktop session: a worker thread "rdp-clip-<id>" that alone
// reads and writes the desktop's clipboard and the local files for the session. It carries text
// (CF_UNICODETEXT) and files (FileGroupDescriptorW and file contents) both ways. The channel's
// backend and the sync command only put messages into its inbox; the worker answers by queueing
// ClipboardCommands to the session. Received files land in a private folder (0700) named by a hash
// of the session id, removed when the worker ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/local_clipboard.hpp"
#include "rdp/clipboard_channel.hpp"
#include "rdp/clipboard_commands.hpp"
#include "rdp/clipboard_queue.hpp"

namespace quorv::rdp {

namespace bridge {
struct Ready {};
struct AnnounceLocal {
    bool forced = false;
};
struct DataRequested {
    std::uint32_t format_id = 0;
};
struct FileContentsRequested {
    FileContentsRequest request;
};
struct RemoteFormats {
    std::vector<ClipboardFormat> formats;
};
struct RemoteData {
    FormatDataResponse response;
};
struct RemoteFiles {
    std::optional<std::uint32_t> clip_data_id;
    std::vector<FileDescriptor> files;
};
struct RemoteFileContents {
    FileContentsResponse response;
};
struct Locked {
    std::uint32_t clip_data_id = 0;
};
struct Unlocked {
    std::uint32_t clip_data_id = 0;
};
}  // namespace bridge

using BridgeMessage =
    std::variant<bridge::Ready, bridge::AnnounceLocal, bridge::DataRequested, bridge::FileContentsRequested,
                 bridge::RemoteFormats, bridge::RemoteData, bridge::RemoteFiles, bridge::RemoteFileContents,
                 bridge::Locked, bridge::Unlocked>;

class BridgeInbox;

// A sending end of the worker's inbox. The worker ends once every sender is gone.
class BridgeSender {
  public:
    explicit BridgeSender(std::shared_ptr<BridgeInbox> inbox);
    BridgeSender(const BridgeSender& other);
    BridgeSender& operator=(const BridgeSender& other);
    BridgeSender(BridgeSender&& other) noexcept;
    BridgeSender& operator=(BridgeSender&& other) noexcept;
    ~BridgeSender();

    // Never waits; a message for an ended worker is dropped ("RDP clipboard: worker gone").
    void send(BridgeMessage message) const;

  private:
    void release();
    std::shared_ptr<BridgeInbox> inbox_;
};

struct BridgeOptions {
    // Where the private folders of the sessions live (their parent); empty: the system's temporary
    // folder joined with "quorv-rdp-clipboard".
    std::filesystem::path temp_root;
};

struct BridgeHandle {
    BridgeSender inbox;               // for rdp_clipboard_sync
    ClipboardBackendFactory factory;  // for the session's channel set (holds a second sender)
    std::filesystem::path folder;     // the session's private folder
};

// Starts the worker; a failure when the thread cannot be created.
Result<BridgeHandle> start_clipboard_bridge(const std::string& session_id,
                                            std::shared_ptr<platform::LocalClipboard> clipboard,
                                            std::shared_ptr<ClipboardQueue> driver,
                                            BridgeOptions options = {});

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> data);
// The hash the bridge compares texts by: over the UTF-8 bytes followed by one 0xFF byte.
std::uint64_t text_hash(std::string_view text);

}  // namespace quorv::rdp

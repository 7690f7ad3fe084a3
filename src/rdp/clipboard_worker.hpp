// The state and the message handling of one session's clipboard bridge worker (run on its thread by
// the bridge; tests drive it directly). It alone touches the desktop clipboard and the local files
// for the session; it answers by queueing ClipboardCommands to the session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/local_clipboard.hpp"
#include "rdp/clipboard_bridge.hpp"

namespace quorv::rdp {

inline constexpr std::uint64_t kMaxUnaskedFetch = 2'147'483'648ULL;  // 2 GiB
inline constexpr std::uint32_t kChunkSize = 1'048'576;               // 1 MiB
inline constexpr std::uint32_t kMaxServedRead = 8 * 1'048'576;       // 8 MiB
inline constexpr std::size_t kFileBuffer = 2 * 1'048'576;            // 2 MiB

struct ClipboardSnapshot {
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    std::variant<Nothing, std::uint64_t, std::vector<std::filesystem::path>> value;  // text hash or files
    bool operator==(const ClipboardSnapshot&) const = default;
};

class ClipboardWorker {
  public:
    ClipboardWorker(std::string session_id, std::filesystem::path folder,
                    std::shared_ptr<platform::LocalClipboard> clipboard,
                    std::shared_ptr<ClipboardQueue> driver);
    ~ClipboardWorker();
    ClipboardWorker(const ClipboardWorker&) = delete;
    ClipboardWorker& operator=(const ClipboardWorker&) = delete;

    void handle(BridgeMessage message);
    // Removes the session's folder with everything in it (the worker's end).
    void finish();

    const std::vector<std::filesystem::path>& offered() const { return offered_; }
    std::uint32_t next_stream() const { return next_stream_; }
    void set_next_stream(std::uint32_t id) { next_stream_ = id; }
    bool receiving() const { return incoming_.has_value(); }

  private:
    enum class Paste { None, Text, Files };
    struct Incoming {
        std::filesystem::path batch;
        std::vector<FileDescriptor> files;
        std::optional<std::uint32_t> clip_data_id;
    };
    struct Reader {
        std::unique_ptr<char[]> buffer;
        std::ifstream stream;
        std::uint64_t position = 0;
    };
    struct Writer {
        std::unique_ptr<char[]> buffer;
        std::ofstream stream;
    };
    using ReaderKey = std::pair<std::optional<std::uint32_t>, std::uint32_t>;

    void announce(bool forced);
    void data_requested(std::uint32_t format_id);
    void file_contents_requested(const FileContentsRequest& request);
    Result<std::vector<std::uint8_t>> serve(const FileContentsRequest& request);
    void remote_formats(const std::vector<ClipboardFormat>& formats);
    void remote_data(const FormatDataResponse& response);
    void remote_files(std::optional<std::uint32_t> clip_data_id, std::vector<FileDescriptor> files);
    void remote_file_contents(const FileContentsResponse& response);
    void receive_next();
    void request_chunk();
    void finish_transfer();
    void abort_transfer();
    void to_driver(ClipboardCommand command);

    std::string id_;
    std::filesystem::path folder_;
    std::shared_ptr<platform::LocalClipboard> clipboard_;
    std::shared_ptr<ClipboardQueue> driver_;

    std::vector<std::filesystem::path> offered_;
    std::optional<Incoming> incoming_;
    std::optional<Writer> writer_;
    std::size_t current_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t expected_ = 0;
    std::optional<std::uint32_t> expected_stream_;
    std::optional<ClipboardSnapshot> last_announced_;
    std::map<std::uint32_t, std::vector<std::filesystem::path>> locked_;
    std::map<ReaderKey, Reader> readers_;
    std::uint32_t batch_counter_ = 0;
    std::uint32_t next_stream_ = 1;
    bool ready_ = false;
    Paste pending_ = Paste::None;
};

}  // namespace quorv::rdp

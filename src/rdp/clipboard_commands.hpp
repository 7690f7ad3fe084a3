// What a clipboard backend asks the session to do on the clipboard channel (ClipboardCommand),
// and the records both sides exchange: formats, file descriptors, data and file contents.
// Commands travel one way, from the backend's thread into the session's clipboard queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorv::rdp {

inline constexpr std::uint32_t kFormatUnicodeText = 13;  // CF_UNICODETEXT
inline constexpr std::string_view kFileGroupDescriptorW = "FileGroupDescriptorW";

inline constexpr std::uint32_t kFileContentsSize = 0x1;
inline constexpr std::uint32_t kFileContentsRange = 0x2;

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;

struct ClipboardFormat {
    std::uint32_t id = 0;
    std::optional<std::string> name;  // UTF-8
    bool operator==(const ClipboardFormat&) const = default;
};

// One copied item: the name, the backslash-separated folders between the copied root and the item
// (absent at the top), and what the sender knows of it.
struct FileDescriptor {
    std::string name;
    std::optional<std::string> relative_folder;
    std::optional<std::uint32_t> attributes;
    std::optional<std::uint64_t> last_write_time;  // FILETIME
    std::optional<std::uint64_t> size;
    bool operator==(const FileDescriptor&) const = default;
};

struct FormatDataResponse {
    std::vector<std::uint8_t> data;
    bool error = false;
    bool operator==(const FormatDataResponse&) const = default;
};

struct FileContentsRequest {
    std::uint32_t stream_id = 0;
    std::uint32_t index = 0;  // lindex
    std::uint32_t flags = 0;  // kFileContentsSize or kFileContentsRange
    std::uint64_t position = 0;
    std::uint32_t requested = 0;  // cbRequested
    std::optional<std::uint32_t> clip_data_id;
    bool operator==(const FileContentsRequest&) const = default;
};

struct FileContentsResponse {
    std::uint32_t stream_id = 0;
    std::vector<std::uint8_t> data;
    bool error = false;
    bool operator==(const FileContentsResponse&) const = default;
};

namespace clipboard {
struct AnnounceFormats {
    std::vector<ClipboardFormat> formats;
};
struct SendFormatData {
    FormatDataResponse response;
};
struct RequestPaste {
    std::uint32_t format_id = 0;
};
struct RequestFileContents {
    FileContentsRequest request;
};
struct SendFileContents {
    FileContentsResponse response;
};
struct AnnounceFiles {
    std::vector<FileDescriptor> files;
};
struct BackendError {
    std::string text;
};
}  // namespace clipboard

using ClipboardCommand =
    std::variant<clipboard::AnnounceFormats, clipboard::SendFormatData, clipboard::RequestPaste,
                 clipboard::RequestFileContents, clipboard::SendFileContents, clipboard::AnnounceFiles,
                 clipboard::BackendError>;

}  // namespace quorv::rdp

// The device I/O requests a server sends to a redirected drive and the replies the drive sends
// back, as they travel on the RDPDR channel: decoding a request (header and body) into a typed
// value, and encoding a reply with its completion header. Little-endian, UTF-16LE paths.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "rdp/le_bytes.hpp"

namespace quorv::rdp::drive {

// Status codes answered to the server.
inline constexpr std::uint32_t kStatusSuccess = 0x00000000;
inline constexpr std::uint32_t kStatusNoMoreFiles = 0x80000006;
inline constexpr std::uint32_t kStatusUnsuccessful = 0xC0000001;
inline constexpr std::uint32_t kStatusNoSuchFile = 0xC000000F;
inline constexpr std::uint32_t kStatusAccessDenied = 0xC0000022;
inline constexpr std::uint32_t kStatusObjectNameCollision = 0xC0000035;
inline constexpr std::uint32_t kStatusFileIsADirectory = 0xC00000BA;
inline constexpr std::uint32_t kStatusNotSupported = 0xC00000BB;
inline constexpr std::uint32_t kStatusNotADirectory = 0xC0000103;

// Major functions of a device I/O request.
inline constexpr std::uint32_t kMajorCreate = 0x00;
inline constexpr std::uint32_t kMajorClose = 0x02;
inline constexpr std::uint32_t kMajorRead = 0x03;
inline constexpr std::uint32_t kMajorWrite = 0x04;
inline constexpr std::uint32_t kMajorQueryInformation = 0x05;
inline constexpr std::uint32_t kMajorSetInformation = 0x06;
inline constexpr std::uint32_t kMajorFlushBuffers = 0x09;
inline constexpr std::uint32_t kMajorQueryVolumeInformation = 0x0A;
inline constexpr std::uint32_t kMajorSetVolumeInformation = 0x0B;
inline constexpr std::uint32_t kMajorDirectoryControl = 0x0C;
inline constexpr std::uint32_t kMajorDeviceControl = 0x0E;
inline constexpr std::uint32_t kMajorLockControl = 0x11;
inline constexpr std::uint32_t kMajorQuerySecurity = 0x14;
inline constexpr std::uint32_t kMajorSetSecurity = 0x15;
inline constexpr std::uint32_t kMinorQueryDirectory = 0x01;
inline constexpr std::uint32_t kMinorNotifyChangeDirectory = 0x02;

// Information classes.
inline constexpr std::uint32_t kFileDirectoryInformation = 1;
inline constexpr std::uint32_t kFileBothDirectoryInformation = 3;
inline constexpr std::uint32_t kFileBasicInformation = 4;
inline constexpr std::uint32_t kFileStandardInformation = 5;
inline constexpr std::uint32_t kFileRenameInformation = 10;
inline constexpr std::uint32_t kFileDispositionInformation = 13;
inline constexpr std::uint32_t kFileEndOfFileInformation = 20;
inline constexpr std::uint32_t kFileAttributeTagInformation = 35;
inline constexpr std::uint32_t kFileFsVolumeInformation = 1;
inline constexpr std::uint32_t kFileFsSizeInformation = 3;
inline constexpr std::uint32_t kFileFsAttributeInformation = 5;
inline constexpr std::uint32_t kFileFsFullSizeInformation = 7;

// Create dispositions and options.
inline constexpr std::uint32_t kFileSupersede = 0;
inline constexpr std::uint32_t kFileOpen = 1;
inline constexpr std::uint32_t kFileCreate = 2;
inline constexpr std::uint32_t kFileOpenIf = 3;
inline constexpr std::uint32_t kFileOverwrite = 4;
inline constexpr std::uint32_t kFileOverwriteIf = 5;
inline constexpr std::uint32_t kFileDirectoryFile = 0x1;
inline constexpr std::uint32_t kFileNonDirectoryFile = 0x40;

struct IoHeader {
    std::uint32_t device_id = 0;
    std::uint32_t file_id = 0;
    std::uint32_t completion_id = 0;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

namespace req {
struct Create {
    std::uint32_t desired_access = 0;
    std::uint64_t allocation_size = 0;
    std::uint32_t file_attributes = 0;
    std::uint32_t shared_access = 0;
    std::uint32_t disposition = 0;
    std::uint32_t options = 0;
    std::string path;  // UTF-8, as the server wrote it
};
struct Close {};
struct Read {
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
};
struct Write {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> data;
};
struct Flush {};
struct QueryInformation {
    std::uint32_t info_class = 0;
};
struct EndOfFile {
    std::int64_t size = 0;
};
struct Disposition {
    bool delete_pending = true;  // a request without a value counts as set
};
struct Rename {
    bool replace_if_exists = false;
    std::string name;  // UTF-8
};
struct IgnoredInformation {};
struct SetInformation {
    std::uint32_t info_class = 0;
    std::uint32_t length = 0;  // the length of the request's buffer
    std::variant<EndOfFile, Disposition, Rename, IgnoredInformation> value;
};
struct QueryVolumeInformation {
    std::uint32_t info_class = 0;
};
struct QueryDirectory {
    std::uint32_t info_class = 0;
    bool initial = false;
    std::string path;  // UTF-8
};
struct NotifyChangeDirectory {};
struct LockControl {};
struct DeviceControl {
    std::uint32_t io_control_code = 0;
};
struct QuerySecurity {};
struct SetSecurity {};
// Any major function the drive does not serve (answered "not supported").
struct Unsupported {};
}  // namespace req

using RequestBody = std::variant<req::Create, req::Close, req::Read, req::Write, req::Flush,
                                 req::QueryInformation, req::SetInformation, req::QueryVolumeInformation,
                                 req::QueryDirectory, req::NotifyChangeDirectory, req::LockControl,
                                 req::DeviceControl, req::QuerySecurity, req::SetSecurity, req::Unsupported>;

struct DriveRequest {
    IoHeader header;
    RequestBody body;
};

// One Device I/O Response: the completion header's ids and status, then `body`.
struct DriveReply {
    std::uint32_t device_id = 0;
    std::uint32_t completion_id = 0;
    std::uint32_t status = kStatusSuccess;
    std::vector<std::uint8_t> body;
    bool operator==(const DriveReply&) const = default;
};

// Decodes the body of a request whose header is already read. Fails on a truncated body.
Result<RequestBody> decode_request_body(const IoHeader& header, std::span<const std::uint8_t> body);

// Decodes a whole Device I/O Request PDU, its "rDRI" header included.
Result<DriveRequest> decode_device_io_request(std::span<const std::uint8_t> pdu);

// Encodes a whole Device I/O Response PDU ("rDCI" header, device id, completion id, status, body).
std::vector<std::uint8_t> encode_device_io_response(const DriveReply& reply);

// UTF-16LE bytes (up to the first NUL) as UTF-8, unpaired surrogates replaced by U+FFFD.
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);
// UTF-8 as UTF-16LE bytes without a terminator; invalid sequences become U+FFFD.
std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text);

using rdp::ByteWriter;

}  // namespace quorv::rdp::drive

// The folder drive: serves every device I/O request a server sends to the redirected drive from
// one local folder. Each request of a kind that is answered yields exactly one reply carrying the
// request's device id and completion id; change notifications and lock requests get none. File ids
// start at 1, advance by one per create and skip 0. Reads are capped at 8 MiB whatever the server
// asks. Used from one thread (the RDPDR channel's), one request at a time.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "rdp/drive_pdu.hpp"
#include "rdp/drive_root.hpp"

namespace quorv::rdp::drive {

// The largest read answered, whatever length the server asks for.
inline constexpr std::uint32_t kMaxReadLength = 8u * 1024 * 1024;
// Volume serial number reported for the drive ("QORV").
inline constexpr std::uint32_t kVolumeSerial = 0x514F5256;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirListing = std::unique_ptr<DIR, DirCloser>;

struct DriveOpenEntry {
    RelPath path;
    std::optional<platform::UniqueFd> file;  // absent for a directory
    DirListing listing;                      // the directory query in progress
    RelPath listing_path;
};

// Total and caller-available bytes; absent when the system cannot say.
using VolumeSpaceQuery = std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>()>;

class FolderDrive {
  public:
    // `root` must be an existing directory; `label` is the drive's name.
    static Result<std::unique_ptr<FolderDrive>> open(const std::string& root, std::string label);

    // The reply to one request; nothing for change notifications and lock requests.
    std::optional<DriveReply> handle_drive_io_request(const DriveRequest& request);

    const std::string& label() const { return label_; }
    std::uint32_t next_id() const { return next_id_; }
    // Where the id sequence continues (for resuming a numbering; 0 is never handed out).
    void set_next_id(std::uint32_t id) { next_id_ = id == 0 ? 1 : id; }
    // Replaces the system's volume space query (statvfs of the root).
    void set_volume_space_query(VolumeSpaceQuery query) { space_query_ = std::move(query); }
    std::size_t open_count() const { return table_.size(); }

  private:
    FolderDrive(DriveRoot root, std::string label) : root_(std::move(root)), label_(std::move(label)) {}
    std::uint32_t take_id();
    void register_entry(std::uint32_t id, DriveOpenEntry entry);
    DriveOpenEntry* entry(std::uint32_t id);

    DriveReply create(const IoHeader& h, const req::Create& r);
    DriveReply close(const IoHeader& h);
    DriveReply read(const IoHeader& h, const req::Read& r);
    DriveReply write(const IoHeader& h, const req::Write& r);
    DriveReply flush(const IoHeader& h);
    DriveReply query_information(const IoHeader& h, const req::QueryInformation& r);
    DriveReply set_information(const IoHeader& h, const req::SetInformation& r);
    DriveReply query_volume_information(const IoHeader& h, const req::QueryVolumeInformation& r);
    DriveReply query_directory(const IoHeader& h, const req::QueryDirectory& r);

    DriveRoot root_;
    std::string label_;
    std::map<std::uint32_t, DriveOpenEntry> table_;
    std::uint32_t next_id_ = 1;
    VolumeSpaceQuery space_query_;
};

}  // namespace quorv::rdp::drive

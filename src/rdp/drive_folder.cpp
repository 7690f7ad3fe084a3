/*
 * Carries out the server's file requests on one shared folder and builds the reply bodies.
 * handle_drive_io_request() picks a handler by the type of the decoded body; create() gives out
 * the file id that the later requests name, and close() drops it. The entry under an id holds the
 * path, an open descriptor if it is a file, and the running listing if a directory is being
 * searched. Every path the server sends passes resolve_drive_path() before it reaches root_. The
 * table and the id counter have no lock, so the requests of one drive must come one at a time.
 */
#include "rdp/drive_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "logging/log.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp::drive {

namespace {

// FILETIME counts steps of 100 ns from the year 1601; this is the Unix epoch on that scale.
constexpr std::uint64_t kUnixEpochFiletime = 116444736000000000ULL;
// The largest signed 64-bit value, used as the cap for times and for file sizes.
constexpr std::uint64_t kMaxFiletime = 0x7FFFFFFFFFFFFFFFULL;
// Must equal the 8 sectors of 512 bytes that query_volume_information() reports, because the
// server multiplies the unit counts by them.
constexpr std::uint64_t kAllocationUnit = 4096;
constexpr std::uint32_t kAttrReadonly = 0x1;
constexpr std::uint32_t kAttrHidden = 0x2;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;

// Converts to FILETIME: one second after the Unix epoch gives 116444736010000000, and 250 ns add 2
// steps. Times before 1970 become the epoch itself. The 128-bit product cannot overflow, so the
// cap is checked on the true value.
std::uint64_t filetime(const struct statx_timestamp& t) {
    if (t.tv_sec < 0) return kUnixEpochFiletime;
    const auto secs = static_cast<unsigned __int128>(t.tv_sec);
    const unsigned __int128 v = secs * 10000000u + t.tv_nsec / 100 + kUnixEpochFiletime;
    return v > kMaxFiletime ? kMaxFiletime : static_cast<std::uint64_t>(v);
}

struct Meta {
    std::uint64_t creation, access, write;
    std::uint64_t size;
    std::uint32_t attributes;
    bool directory;
};

// Builds the Windows view of a file from its statx data. A file ".cfg" without the owner's write
// bit gets archive, read-only and hidden, 0x20 + 0x1 + 0x2 = 0x23. The name comes from the caller,
// as statx does not report it.
Meta meta_of(const struct statx& st, std::string_view name) {
    Meta m{};
    m.directory = S_ISDIR(st.stx_mode);
    m.access = filetime(st.stx_atime);
    m.write = filetime(st.stx_mtime);
    // Not every file system records a birth time; the mask tells whether the field was filled in,
    // and the write time stands in otherwise.
    m.creation = (st.stx_mask & STATX_BTIME) ? filetime(st.stx_btime) : m.write;
    m.size = std::min<std::uint64_t>(st.stx_size, kMaxFiletime);
    m.attributes = m.directory ? kAttrDirectory : kAttrArchive;
    if ((st.stx_mode & S_IWUSR) == 0) m.attributes |= kAttrReadonly;
    if (!name.empty() && name.front() == '.') m.attributes |= kAttrHidden;
    return m;
}

// The folder's root has an empty path and so no name, which also keeps it from being marked
// hidden.
std::string last_name(const RelPath& path) {
    return path.empty() ? std::string() : path.back();
}

// The device and completion ids are copied from the request, since the server matches a reply to
// its request by them.
DriveReply reply_to(const IoHeader& h, std::uint32_t status, std::vector<std::uint8_t> body = {}) {
    return DriveReply{h.device_id, h.completion_id, status, std::move(body)};
}

// The body of an answer without data; the failing reads and queries send it with length 0.
std::vector<std::uint8_t> length_only(std::uint32_t length) {
    ByteWriter w;
    w.u32(length);
    return w.take();
}

// Puts the length in front of the data: 3 bytes of data make a body of 7.
std::vector<std::uint8_t> with_length(const std::vector<std::uint8_t>& buffer) {
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(buffer.size()));
    w.bytes(buffer);
    return w.take();
}

// The information byte tells the server what the create did, for instance 1 for opened and 3 for
// overwritten. Refusals carry 0 there.
std::vector<std::uint8_t> create_body(std::uint32_t file_id, std::uint8_t information) {
    ByteWriter w;
    w.u32(file_id);
    w.u8(information);
    return w.take();
}

// A directory answer without an entry: zero length and one byte of padding.
std::vector<std::uint8_t> empty_directory_body() {
    ByteWriter w;
    w.u32(0);
    w.u8(0);
    return w.take();
}

// Turns an errno value into the status for the server; codes not listed become the general
// failure.
std::uint32_t create_status(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
            return kStatusNoSuchFile;
        case EACCES:
        case EPERM:
        case EXDEV:  // a link leading out of the folder
            return kStatusAccessDenied;
        case EEXIST:
            return kStatusObjectNameCollision;
        default:
            return kStatusUnsuccessful;
    }
}

// A name collision is reported as such by the rename branch alone, which checks EEXIST before it
// comes here.
std::uint32_t set_information_status(int code) {
    return code == EEXIST ? kStatusUnsuccessful : create_status(code);
}

// One directory entry of the class asked for: the plain class (xrdp's) or the one with the short name
// (Windows'), which adds the extended-attribute size and an empty short name before the name.
std::vector<std::uint8_t> directory_entry(std::uint32_t info_class, const Meta& m, std::string_view name) {
    // Names travel as UTF-16, and the length field below counts bytes, not characters: "ab" has
    // length 4.
    const auto wide = utf8_to_utf16le(name);
    ByteWriter w;
    w.u32(0);  // NextEntryOffset
    w.u32(0);  // FileIndex
    w.u64(m.creation);
    w.u64(m.access);
    w.u64(m.write);
    // The write time is sent a second time as the change time, and the size below also serves as
    // the allocation size.
    w.u64(m.write);  // ChangeTime
    w.u64(m.size);   // EndOfFile
    w.u64(m.size);   // AllocationSize
    w.u32(m.attributes);
    w.u32(static_cast<std::uint32_t>(wide.size()));
    // These fields add 30 bytes and must stand between the name length and the name, where the
    // server expects them for this class.
    if (info_class == kFileBothDirectoryInformation) {
        w.u32(0);  // EaSize
        w.u8(0);   // ShortNameLength
        w.u8(0);   // Reserved
        w.zeros(24);
    }
    w.bytes(wide);
    return w.take();
}

}  // namespace

Result<std::unique_ptr<FolderDrive>> FolderDrive::open(const std::string& root, std::string label) {
    auto r = DriveRoot::open(root);
    if (!r) return std::move(r).error();
    std::unique_ptr<FolderDrive> drive(new FolderDrive(std::move(*r), std::move(label)));
    return drive;
}

// After the largest id the count goes on at 1, so wrapping never yields 0, the id create() sends
// for a refused path.
std::uint32_t FolderDrive::take_id() {
    const std::uint32_t id = next_id_;
    next_id_ = id == std::numeric_limits<std::uint32_t>::max() ? 1 : id + 1;
    return id;
}

void FolderDrive::register_entry(std::uint32_t id, DriveOpenEntry entry) {
    table_.insert_or_assign(id, std::move(entry));
}

// Null for an id that was never registered or is already closed; the server chooses the id, so
// each handler has to check.
DriveOpenEntry* FolderDrive::entry(std::uint32_t id) {
    auto it = table_.find(id);
    return it == table_.end() ? nullptr : &it->second;
}

std::optional<DriveReply> FolderDrive::handle_drive_io_request(const DriveRequest& request) {
    const IoHeader& h = request.header;
    // The body's type is known at compile time in each instance of the lambda, so just one branch
    // remains. A new request type needs its own branch here, or the lambda would end without
    // returning a value.
    return std::visit(
        [&](const auto& r) -> std::optional<DriveReply> {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, req::Create>) return create(h, r);
            if constexpr (std::is_same_v<T, req::Close>) return close(h);
            if constexpr (std::is_same_v<T, req::Read>) return read(h, r);
            if constexpr (std::is_same_v<T, req::Write>) return write(h, r);
            if constexpr (std::is_same_v<T, req::Flush>) return flush(h);
            if constexpr (std::is_same_v<T, req::QueryInformation>) return query_information(h, r);
            if constexpr (std::is_same_v<T, req::SetInformation>) return set_information(h, r);
            if constexpr (std::is_same_v<T, req::QueryVolumeInformation>)
                return query_volume_information(h, r);
            if constexpr (std::is_same_v<T, req::QueryDirectory>) return query_directory(h, r);
            // Left without a reply: the empty result makes the caller discard the request.
            if constexpr (std::is_same_v<T, req::NotifyChangeDirectory> ||
                          std::is_same_v<T, req::LockControl>)
                return std::nullopt;
            // Control codes are acknowledged with no output data and without looking at the code.
            if constexpr (std::is_same_v<T, req::DeviceControl>)
                return reply_to(h, kStatusSuccess, length_only(0));
            if constexpr (std::is_same_v<T, req::QuerySecurity> || std::is_same_v<T, req::SetSecurity>)
                return reply_to(h, kStatusNotSupported, length_only(0));
            if constexpr (std::is_same_v<T, req::Unsupported>) return reply_to(h, kStatusNotSupported);
        },
        request.body);
}

// Looks at what the path names first, since directories and files are opened differently. A
// directory gets an entry without a descriptor; a file goes on to open_file(). Failed creates also
// use up an id and send it back, but no entry is registered under it.
DriveReply FolderDrive::create(const IoHeader& h, const req::Create& r) {
    auto path = resolve_drive_path(r.path);
    if (!path) {
        QLOG_WARN(kDriveLog, "RDP drive: refused path {}", r.path);
        return reply_to(h, kStatusAccessDenied, create_body(0, 0));
    }
    const std::uint32_t id = take_id();
    const bool want_dir = (r.options & kFileDirectoryFile) != 0;
    const bool want_file = (r.options & kFileNonDirectoryFile) != 0;
    auto st = root_.stat(*path);
    // When a file is wanted, a failed stat is not yet an error: the open below may create the
    // file, and its errno gives the status.
    if (std::holds_alternative<FsError>(st)) {
        if (want_dir) {
            // Only these two dispositions may make a missing directory; with the others it is
            // reported as not found.
            if ((r.disposition == kFileCreate || r.disposition == kFileOpenIf) &&
                std::holds_alternative<bool>(root_.make_directory(*path))) {
                register_entry(id, DriveOpenEntry{*path, std::nullopt, nullptr, {}});
                return reply_to(h, kStatusSuccess, create_body(id, 0));
            }
            return reply_to(h, kStatusNoSuchFile, create_body(id, 0));
        }
    } else if (S_ISDIR(std::get<struct statx>(st).stx_mode)) {
        if (r.disposition == kFileCreate) return reply_to(h, kStatusObjectNameCollision, create_body(id, 0));
        if (want_file) return reply_to(h, kStatusFileIsADirectory, create_body(id, 0));
        // The missing descriptor is what marks a directory later: read() and write() refuse such
        // an entry, and a delete treats it as a directory.
        register_entry(id, DriveOpenEntry{*path, std::nullopt, nullptr, {}});
        return reply_to(h, kStatusSuccess, create_body(id, 1));
    } else if (want_dir) {
        return reply_to(h, kStatusNotADirectory, create_body(id, 0));
    }

    // The disposition sets both the open flags and the information byte. For example,
    // kFileOverwriteIf opens with O_RDWR | O_CREAT | O_TRUNC and reports 3.
    int mode = O_RDWR;
    std::uint8_t information = 1;
    switch (r.disposition) {
        case kFileSupersede:
            mode |= O_CREAT | O_TRUNC;
            information = 0;
            break;
        case kFileOpen:
            break;
        case kFileCreate:
            // O_EXCL makes the open itself fail when the file exists, so a file that appeared
            // after the stat is not overwritten; EEXIST then becomes a name collision.
            mode |= O_CREAT | O_EXCL;
            information = 0;
            break;
        case kFileOpenIf:
            mode |= O_CREAT;
            break;
        case kFileOverwrite:
            mode |= O_TRUNC;
            information = 3;
            break;
        case kFileOverwriteIf:
            mode |= O_CREAT | O_TRUNC;
            information = 3;
            break;
        // An unknown disposition neither creates nor truncates anything.
        default:
            mode = O_RDONLY;
            break;
    }
    auto fd = root_.open_file(*path, mode);
    // A file that may be read but not written is still opened, for reading. Truncating
    // dispositions get no second try, as they need write access. A later write on such a
    // descriptor fails with EBADF, which write() reports as access denied.
    if (std::holds_alternative<FsError>(fd) && (r.disposition == kFileOpen || r.disposition == kFileOpenIf))
        fd = root_.open_file(*path, (mode & ~O_RDWR) | O_RDONLY);
    if (auto* e = std::get_if<FsError>(&fd)) {
        QLOG_DEBUG(kDriveLog, "RDP drive: open {} failed: {}", display_path(*path), e->text);
        return reply_to(h, create_status(e->code), create_body(id, 0));
    }
    // The entry now owns the descriptor, which stays open until the file is closed or deleted
    // through this id.
    register_entry(id, DriveOpenEntry{*path, std::move(std::get<platform::UniqueFd>(fd)), nullptr, {}});
    return reply_to(h, kStatusSuccess, create_body(id, information));
}

DriveReply FolderDrive::close(const IoHeader& h) {
    // Erasing the entry also closes its descriptor and listing. An unknown id is answered with
    // success as well.
    table_.erase(h.file_id);
    ByteWriter w;
    w.zeros(5);
    return reply_to(h, kStatusSuccess, w.take());
}

// Reads until the wanted length or the end of the file, as pread may return less than asked. From
// a 10-byte file, 100 bytes at offset 6 give a successful reply with 4 bytes, and an offset past
// the end gives one with none.
DriveReply FolderDrive::read(const IoHeader& h, const req::Read& r) {
    DriveOpenEntry* e = entry(h.file_id);
    if (!e || !e->file) return reply_to(h, kStatusNoSuchFile, length_only(0));
    // The server chooses the length, so the cap limits the buffer that one request can make this
    // allocate.
    const std::uint32_t wanted = std::min(r.length, kMaxReadLength);
    std::vector<std::uint8_t> data(wanted, 0);
    std::size_t got = 0;
    // Such an offset does not fit off_t and would turn negative in the cast.
    if (r.offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        QLOG_DEBUG(kDriveLog, "RDP drive: read failed: {}", std::strerror(EINVAL));
        return reply_to(h, kStatusUnsuccessful, length_only(0));
    }
    while (got < wanted) {
        const ssize_t n =
            ::pread(e->file->get(), data.data() + got, wanted - got, static_cast<off_t>(r.offset + got));
        // A signal interrupted the call before anything was read, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            QLOG_DEBUG(kDriveLog, "RDP drive: read failed: {}", std::strerror(errno));
            return reply_to(h, kStatusUnsuccessful, length_only(0));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return reply_to(h, kStatusSuccess, with_length(data));
}

// Writes all of the data, in several rounds if pwrite takes only part of it. After an error the
// reply gives length 0, even if earlier rounds have already written something. Empty data succeeds
// with length 0.
DriveReply FolderDrive::write(const IoHeader& h, const req::Write& r) {
    auto body = [](std::uint32_t length) {
        ByteWriter w;
        w.u32(length);
        w.u8(0);
        return w.take();
    };
    DriveOpenEntry* e = entry(h.file_id);
    if (!e || !e->file) return reply_to(h, kStatusNoSuchFile, body(0));
    std::size_t done = 0;
    while (done < r.data.size()) {
        const ssize_t n = ::pwrite(e->file->get(), r.data.data() + done, r.data.size() - done,
                                   static_cast<off_t>(r.offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as an I/O error, since going on without progress could loop
        // forever.
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            QLOG_DEBUG(kDriveLog, "RDP drive: write failed: {}", std::strerror(code));
            return reply_to(
                h,
                code == EACCES || code == EPERM || code == EBADF ? kStatusAccessDenied : kStatusUnsuccessful,
                body(0));
        }
        done += static_cast<std::size_t>(n);
    }
    return reply_to(h, kStatusSuccess,
                    body(static_cast<std::uint32_t>(std::min<std::size_t>(done, 0xFFFFFFFFu))));
}

// Checks the id and no more: write() passes its data straight to pwrite, so this class holds
// nothing back that could be flushed.
DriveReply FolderDrive::flush(const IoHeader& h) {
    DriveOpenEntry* e = entry(h.file_id);
    ByteWriter w;
    w.zeros(5);
    return reply_to(h, e && e->file ? kStatusSuccess : kStatusNoSuchFile, w.take());
}

DriveReply FolderDrive::query_information(const IoHeader& h, const req::QueryInformation& r) {
    DriveOpenEntry* e = entry(h.file_id);
    if (!e) return reply_to(h, kStatusNoSuchFile, length_only(0));
    // An open file is asked through its descriptor, so the answer concerns the very file that was
    // opened; a directory has none and is looked up by path.
    auto st = e->file ? stat_fd(e->file->get()) : root_.stat(e->path);
    if (std::holds_alternative<FsError>(st)) return reply_to(h, kStatusNoSuchFile, length_only(0));
    const Meta m = meta_of(std::get<struct statx>(st), last_name(e->path));
    ByteWriter w;
    switch (r.info_class) {
        case kFileBasicInformation:
            w.u64(m.creation);
            w.u64(m.access);
            w.u64(m.write);
            w.u64(m.write);
            w.u32(m.attributes);
            break;
        // In order: allocation size, end of file, link count, delete pending and the directory
        // flag, 22 bytes in all.
        case kFileStandardInformation:
            w.u64(m.size);
            w.u64(m.size);
            w.u32(1);
            w.u8(0);
            w.u8(m.directory ? 1 : 0);
            break;
        case kFileAttributeTagInformation:
            w.u32(m.attributes);
            w.u32(0);
            break;
        default:
            QLOG_DEBUG(kDriveLog, "RDP drive: query information level {} not offered", r.info_class);
            return reply_to(h, kStatusNotSupported, length_only(0));
    }
    return reply_to(h, kStatusSuccess, with_length(w.take()));
}

DriveReply FolderDrive::set_information(const IoHeader& h, const req::SetInformation& r) {
    // The reply repeats the length the request gave, on success and on failure alike.
    auto answer = [&](std::uint32_t status) { return reply_to(h, status, length_only(r.length)); };
    DriveOpenEntry* e = entry(h.file_id);
    if (!e) return answer(kStatusNoSuchFile);
    auto failed = [&](std::uint32_t status, const std::string& text) {
        QLOG_DEBUG(kDriveLog, "RDP drive: set information failed: {}", text);
        return answer(status);
    };
    if (const auto* eof = std::get_if<req::EndOfFile>(&r.value)) {
        if (!e->file) return failed(kStatusNoSuchFile, "not a file");
        // A negative size is taken as 0 and empties the file.
        if (::ftruncate(e->file->get(), std::max<std::int64_t>(eof->size, 0)) != 0)
            return failed(set_information_status(errno), std::strerror(errno));
        return answer(kStatusSuccess);
    }
    if (const auto* disp = std::get_if<req::Disposition>(&r.value)) {
        if (!disp->delete_pending) return answer(kStatusSuccess);
        // Must be read before the descriptor is dropped on the next line, after which a file would
        // look like a directory.
        const bool directory = !e->file.has_value();
        e->file.reset();
        e->listing.reset();
        // The deletion happens at once and does not wait for close(). The entry stays in the table
        // without a descriptor, so later reads and writes through this id answer
        // kStatusNoSuchFile.
        auto removed = root_.remove(e->path, directory);
        if (auto* err = std::get_if<FsError>(&removed))
            return failed(set_information_status(err->code), err->text);
        return answer(kStatusSuccess);
    }
    if (const auto* rename = std::get_if<req::Rename>(&r.value)) {
        // The new name comes from the server and is resolved like the path of a create, so it
        // cannot name a place outside the folder.
        auto target = resolve_drive_path(rename->name);
        if (!target) return failed(kStatusAccessDenied, "outside the folder");
        auto moved = root_.rename(e->path, *target, rename->replace_if_exists);
        if (auto* err = std::get_if<FsError>(&moved)) {
            if (err->code == EEXIST) return failed(kStatusObjectNameCollision, err->text);
            return failed(set_information_status(err->code), err->text);
        }
        // Directory queries and deletes work by path, so the entry has to follow the rename. On
        // failure it keeps the old path, which is still the right one.
        e->path = std::move(*target);
        return answer(kStatusSuccess);
    }
    // Other kinds of information are acknowledged without changing anything on disk.
    return answer(kStatusSuccess);
}

DriveReply FolderDrive::query_volume_information(const IoHeader& h, const req::QueryVolumeInformation& r) {
    if (!entry(h.file_id)) return reply_to(h, kStatusNoSuchFile, length_only(0));
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    // When a space query is set, it replaces the file system's own figures; if it returns nothing,
    // both values stay 0. A failed volume_space() leaves them at 0 too.
    if (space_query_) {
        if (auto space = space_query_()) std::tie(total, available) = *space;
    } else if (auto space = root_.volume_space();
               std::holds_alternative<std::pair<std::uint64_t, std::uint64_t>>(space)) {
        std::tie(total, available) = std::get<std::pair<std::uint64_t, std::uint64_t>>(space);
    }
    // Whole units only: 10000 bytes count as 2 units of 4096.
    const std::uint64_t total_units = total / kAllocationUnit;
    const std::uint64_t available_units = available / kAllocationUnit;
    ByteWriter w;
    switch (r.info_class) {
        case kFileFsVolumeInformation: {
            auto st = stat_fd(root_.fd());
            // Reported as the creation time when the file system does not record one for the
            // folder.
            std::uint64_t created = kUnixEpochFiletime;
            if (auto* s = std::get_if<struct statx>(&st); s && (s->stx_mask & STATX_BTIME))
                created = filetime(s->stx_btime);
            const auto label = utf8_to_utf16le(label_);
            w.u64(created);
            w.u32(kVolumeSerial);
            w.u32(static_cast<std::uint32_t>(label.size()));
            w.u8(0);  // SupportsObjects
            w.u8(0);  // Reserved
            w.bytes(label);
            break;
        }
        case kFileFsSizeInformation:
            w.u64(total_units);
            w.u64(available_units);
            w.u32(8);
            w.u32(512);
            break;
        case kFileFsAttributeInformation: {
            // The server sees the volume as NTFS whatever the local file system is. The length
            // sent with the name counts UTF-16 bytes, here 8.
            const auto name = utf8_to_utf16le("NTFS");
            w.u32(0x6);
            w.u32(255);
            w.u32(static_cast<std::uint32_t>(name.size()));
            w.bytes(name);
            break;
        }
        case kFileFsFullSizeInformation:
            w.u64(total_units);
            w.u64(available_units);
            // This class has two free-space fields, one for the caller and one for the whole
            // volume; both get the same number.
            w.u64(available_units);
            w.u32(8);
            w.u32(512);
            break;
        default:
            QLOG_DEBUG(kDriveLog, "RDP drive: volume information level {} not offered", r.info_class);
            return reply_to(h, kStatusNotSupported, length_only(0));
    }
    return reply_to(h, kStatusSuccess, with_length(w.take()));
}

// Each reply carries one directory entry. The initial request either opens a listing, when its
// path ends in "*", or asks about a single name; the following requests take the next entry from
// the listing kept under the file id, until it runs out.
DriveReply FolderDrive::query_directory(const IoHeader& h, const req::QueryDirectory& r) {
    if (r.info_class != kFileBothDirectoryInformation && r.info_class != kFileDirectoryInformation) {
        QLOG_DEBUG(kDriveLog, "RDP drive: directory level {} not offered", r.info_class);
        return reply_to(h, kStatusNotSupported, empty_directory_body());
    }
    DriveOpenEntry* e = entry(h.file_id);
    if (!e) return reply_to(h, kStatusNoSuchFile, empty_directory_body());
    // A first request without a match means nothing was found; on a later one the same situation
    // is the normal end of the search.
    const std::uint32_t none = r.initial ? kStatusNoSuchFile : kStatusNoMoreFiles;
    auto entry_reply = [&](const RelPath& path, const std::string& name) {
        auto st = root_.stat(path);
        // For a link whose target cannot be reached, the data of the link itself is used, so it
        // still shows up in the listing.
        if (std::holds_alternative<FsError>(st)) st = root_.lstat(path);
        if (std::holds_alternative<FsError>(st)) return reply_to(h, none, empty_directory_body());
        const Meta m = meta_of(std::get<struct statx>(st), name);
        return reply_to(h, kStatusSuccess, with_length(directory_entry(r.info_class, m, name)));
    };
    auto next_from_listing = [&]() -> DriveReply {
        if (!e->listing) return reply_to(h, none, empty_directory_body());
        for (;;) {
            errno = 0;
            const dirent* d = ::readdir(e->listing.get());
            if (!d) return reply_to(h, none, empty_directory_body());
            const std::string name = d->d_name;
            if (name == "." || name == "..") continue;
            // readdir yields bare names, so the directory's path is put in front to look the entry
            // up from the root.
            RelPath path = e->listing_path;
            path.push_back(name);
            return entry_reply(path, name);
        }
    };
    if (r.initial) {
        if (!r.path.empty() && r.path.back() == '*') {
            // The path without its star is the directory to list: "\docs\*" lists "\docs\".
            auto dir = resolve_drive_path(std::string_view(r.path).substr(0, r.path.size() - 1));
            // The old listing goes first, so that a new search that fails cannot be continued with
            // entries from the previous one.
            e->listing.reset();
            if (!dir) return reply_to(h, kStatusNoSuchFile, empty_directory_body());
            auto fd = root_.open_directory(*dir);
            if (std::holds_alternative<FsError>(fd))
                return reply_to(h, kStatusNoSuchFile, empty_directory_body());
            // On success the listing takes the descriptor over, so it must be released below or it
            // would be closed twice. On failure the UniqueFd still owns it and closes it.
            DIR* listing = ::fdopendir(std::get<platform::UniqueFd>(fd).get());
            if (!listing) return reply_to(h, kStatusNoSuchFile, empty_directory_body());
            (void)std::get<platform::UniqueFd>(fd).release();  // now owned by the listing
            e->listing.reset(listing);
            e->listing_path = std::move(*dir);
            return next_from_listing();
        }
        auto path = resolve_drive_path(r.path);
        if (!path) return reply_to(h, kStatusNoSuchFile, empty_directory_body());
        return entry_reply(*path, last_name(*path));
    }
    // A follow-up request's own path is not looked at; the position in the open listing decides
    // what comes next.
    return next_from_listing();
}

}  // namespace quorv::rdp::drive

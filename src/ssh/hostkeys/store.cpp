/*
 * Keeps one fingerprint per store key in a JSON file shared by threads and processes. Lookups load
 * the file afresh each time and take no lock. Recording holds a mutex and a file lock through the
 * whole read, change and write, so entries of other writers are not lost. A file that cannot be
 * read or parsed is moved aside, not overwritten, and a new store begins in its place.
 */
#include "ssh/hostkeys/store.hpp"

#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/paths.hpp"
#include "logging/log.hpp"
#include "records/records.hpp"
#include "ssh/base/fd.hpp"
#include "ssh/hostkeys/events.hpp"

namespace quorv::ssh::hostkeys {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kNewFileMode = 0600;

// record acts differently on each: a missing file is simply created, a readable one is extended,
// and an unreadable one is moved aside first.
enum class FileState { missing, readable, unreadable };

struct Loaded {
    FileState state = FileState::missing;
    HostIdentityStore store;
    unsigned mode = kNewFileMode;  // of the file that is there
};

std::string errno_text(int err) {
    return std::strerror(err);
}

// An empty file, or one holding an empty object: not a store, but nothing would be lost by
// writing over it.
bool holds_nothing(std::string_view text) {
    // A file of blanks or line ends counts as empty. So does "{}", while "[]" or an object with
    // any member does not, since that could be data worth keeping.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text, ec);
    return !ec && value.is_object() && value.get_object().empty();
}

// Reads the whole file; a file that is there but cannot be read or parsed is `unreadable`.
Loaded load(const fs::path& file) {
    Loaded out;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // Only ENOENT means there is no file. Another failure, such as a denied folder, must not
        // pass for an empty store, or record would write over it.
        out.state = errno == ENOENT ? FileState::missing : FileState::unreadable;
        return out;
    }
    out.mode = st.st_mode & 07777;
    // Assumes the worst until the text has been read and understood, so each early return below
    // reports unreadable.
    out.state = FileState::unreadable;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return out;
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return out;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    auto parsed = parse_host_identity_store(text);
    // When the text does not parse but holds nothing, the default empty store stays in place and
    // the file still counts as readable.
    if (parsed) {
        out.store = std::move(*parsed);
    } else if (!holds_nothing(text)) {
        return out;
    }
    out.state = FileState::readable;
    return out;
}

// "known_hosts.json.bad-20240101T000000Z", with "-2", "-3", ... when that name is taken.
fs::path aside_name(const fs::path& file) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file.filename().string() + ".bad-" + stamp;
    fs::path candidate = file.parent_path() / base;
    // symlink_status does not follow links, so a dangling link also counts as a taken name and is
    // not replaced by the rename.
    for (int n = 2; fs::symlink_status(candidate).type() != fs::file_type::not_found; ++n) {
        candidate = file.parent_path() / (base + "-" + std::to_string(n));
    }
    return candidate;
}

// Holds an exclusive flock on the lock file beside the store while it lives.
Result<UniqueFd> lock_beside(const fs::path& file) {
    // The lock has a file of its own because record may rename the store away: a lock on the store
    // would stay with the old file, and the next writer would lock a different one.
    fs::path lock_path = file;
    lock_path += ".lock";
    // O_NOFOLLOW makes the open fail when the lock's name is a symbolic link. The lock ends when
    // the returned descriptor is closed.
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kNewFileMode));
    if (!fd) return make_error(Errc::io, "Cannot open " + lock_path.string() + ": " + errno_text(errno));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return make_error(Errc::io, "Cannot lock " + lock_path.string() + ": " + errno_text(errno));
    }
    return fd;
}

// Only a folder created here is narrowed to its owner; one that exists keeps its permissions.
// Errors are not reported, as a folder that is still missing makes the opening of the lock file
// fail.
void make_folder(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::create_directories(folder, ec)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
}

}  // namespace

fs::path known_hosts_json_path(const fs::path& data_dir) {
    return data_dir / "ssh" / "known_hosts.json";
}

fs::path known_hosts_json_path() {
    return known_hosts_json_path(app_data_dir());
}

Result<HostIdentityStore> parse_host_identity_store(std::string_view text) {
    return records::from_json<HostIdentityStore>(text);
}

std::string write_host_identity_store(const HostIdentityStore& store) {
    std::string text = records::to_json_pretty(store);
    text += '\n';
    return text;
}

// A missing and an unreadable file both read as an empty store; the file is left alone, since
// moving it aside is left to record.
HostIdentityStore HostIdentityFile::read() const {
    return load(file_).store;
}

std::optional<std::string> HostIdentityFile::lookup(std::string_view store_key) const {
    HostIdentityStore store = read();
    auto it = store.entries.find(std::string(store_key));
    if (it == store.entries.end()) return std::nullopt;
    // The store is a local copy, so its string can be moved out.
    return std::move(it->second);
}

// Adds or replaces one entry. The result names the file the old store was moved to, if that
// happened.
Result<HostIdentityFile::Recorded> HostIdentityFile::record(std::string_view store_key,
                                                            std::string_view fingerprint) {
    // The mutex orders threads that share this object; the file lock covers other objects and
    // processes. The folder comes before the lock because the lock file lies in it.
    std::lock_guard guard(write_mutex_);
    make_folder(file_.parent_path());
    QUORV_TRY(UniqueFd lock, lock_beside(file_));

    // Read afresh under the lock: another writer may have added entries since this check began.
    Loaded loaded = load(file_);
    Recorded recorded;
    if (loaded.state == FileState::unreadable) {
        fs::path aside = aside_name(file_);
        // If the move fails nothing is written, so the unreadable file keeps its content and its
        // name.
        if (::rename(file_.c_str(), aside.c_str()) != 0) {
            return make_error(Errc::io, "Cannot move the unreadable host identity store " + file_.string() +
                                            " aside: " + errno_text(errno));
        }
        QLOG_WARN(kClientLogTarget,
                  "The host identity store {} could not be read; it was moved to {} and a new one started",
                  file_.string(), aside.string());
        recorded.moved_aside = std::move(aside);
    } else if (loaded.state == FileState::readable) {
        auto it = loaded.store.entries.find(std::string(store_key));
        // The same fingerprint is already there: the file is not rewritten.
        if (it != loaded.store.entries.end() && it->second == fingerprint) return recorded;
    }
    // After a missing or moved file the loaded store is empty, so the new file holds just this
    // entry. Otherwise a different fingerprint under the key is replaced and the other entries
    // stay.
    loaded.store.entries[std::string(store_key)] = std::string(fingerprint);
    // Passes on the mode of the file that was found, or 0600 when there was none, so a rewrite
    // does not change who may read the store.
    QUORV_CHECK(write_file_atomic(file_, write_host_identity_store(loaded.store), ".tmp", loaded.mode));
    return recorded;
}

}  // namespace quorv::ssh::hostkeys

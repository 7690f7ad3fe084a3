/*
 * Reads local files for uploads and writes downloads through a temporary file beside the target. A
 * download goes through create_beside, write and commit in that order; an object destroyed before
 * its commit succeeds unlinks its file. With a journal, the path is recorded before the file
 * exists, and remove_download_leftovers later unlinks what the entries name. That cleanup accepts
 * only names of the pattern create_beside builds, so the two must change together. Errors come
 * back as Errc::io, except a taken target, which is Errc::exists.
 */
#include "sftp/local_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/paths.hpp"
#include "crypto/random.hpp"
#include "sftp/transfer_error.hpp"
#include "text/utf8.hpp"

namespace quorv::sftp {

namespace fs = std::filesystem;

namespace {
std::string system_text(int err) {
    return std::generic_category().message(err);
}
// The process's file mode mask, read without changing it (umask() would set it for every thread).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is octal text after a tab: "0022" read in base 8 gives 022. stoul skips the
        // tab.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    // Used when the status file cannot be read or has no such line.
    return 022;
}

// Shared by create_beside and is_download_temp_name. After a change here, files left under the old
// mark are no longer recognised as leftovers.
constexpr std::string_view kTempMark = ".quorv-";
constexpr std::size_t kTempLetters = 6;
// An entry of the journal names one path; anything longer is no entry of ours.
constexpr std::size_t kEntryLimit = 8192;

std::string random_letters(std::size_t n) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    // The alphabet has 62 characters, so the index never reaches the closing zero of the array.
    // Byte 100 gives index 38, the letter "m".
    for (std::uint8_t b : crypto::random_bytes(n)) out.push_back(kAlphabet[b % 62]);
    return out;
}

// Loops because one write may take only part of the bytes. On false, errno is still that of the
// failed write.
bool write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A new entry in `journal` holding `path`; empty on failure (errno set).
fs::path write_entry(const fs::path& journal, const fs::path& path) {
    fs::path entry = journal / (random_letters(16) + ".entry");
    const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    const bool ok = write_whole(fd, path.native());
    // close and unlink may change errno, and the caller builds its message from it.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(entry.c_str());
        errno = err;
        return {};
    }
    return entry;
}

}  // namespace

LocalFile::~LocalFile() {
    if (fd_ >= 0) ::close(fd_);
}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were just overwritten. The self check above
        // keeps an object from closing its own file.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Result<std::uint64_t> LocalFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return make_error(Errc::io, "Failed to read the local file: " + system_text(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<std::string> LocalFile::read(std::size_t max) {
    // Reads until `max` bytes are there or the file ends, so a result shorter than `max` means the
    // end was reached.
    std::string out(max, '\0');
    std::size_t got = 0;
    while (got < max) {
        const ssize_t n = ::read(fd_, out.data() + got, max - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(Errc::io, "Failed to read the local file: " + system_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

Result<LocalFile> open_local_file(const fs::path& path) {
    const auto fail = [&](int err) {
        return make_error(Errc::io, "Failed to read local file " + path.string() + ": " + system_text(err));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    // From here the object owns the descriptor, and each early return below closes it.
    LocalFile file(fd);
    struct stat st {};
    // Checks the open descriptor and not the path, so the file checked is the one that will be
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    // Opened without blocking (a FIFO must not hold the open); reads of a regular file block anyway.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::string local_file_name(const fs::path& path) {
    // A trailing slash leaves an empty last component: "/a/b/" is stepped up to "/a/b" and gives
    // "b". "/" has no relative part, so the loop stops and the whole path is returned.
    fs::path p = path;
    while (!p.empty() && !p.has_filename() && p.has_relative_path()) p = p.parent_path();
    const auto name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return text::decode_utf8_lossy(path.string());
    return text::decode_utf8_lossy(name);
}

Status check_download_target(const fs::path& target) {
    const auto refuse = [&](std::string_view reason) {
        return make_error(Errc::io, "Refused local path " + text::decode_utf8_lossy(target.string()) + ": " +
                                        std::string(reason));
    };
    // Whole components are compared: "a/../b" is refused, "a..b" is not.
    for (const auto& part : target) {
        if (part == "..") return refuse("it must not climb out of its folder with \"..\"");
    }
    const std::string name = target.filename().string();
    if (name.empty() || name == ".") return refuse("it names no file");
    // Unsigned, since the bytes of UTF-8 letters are 0x80 and above and would be negative in a
    // signed char, and so fall below 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return refuse("its file name holds a control character");
    }
    return ok_status();
}

Result<LocalTempFile> LocalTempFile::create_beside(const fs::path& target, const fs::path& journal) {
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return make_error(Errc::io, "Failed to create " + parent.string() + ": " + ec.message());
    }
    std::string stem = "." + target.filename().string();
    // With the mark (7 bytes) and the letters (6) the name has at most 213 bytes.
    if (stem.size() > 200) stem.resize(200);  // keeps the name within the file system's limit
    const fs::path folder = parent.empty() ? fs::path(".") : parent;
    if (!journal.empty()) {
        if (auto ec = make_private_dir(journal))
            return make_error(Errc::io, "Failed to create " + journal.string() + ": " + ec.message());
    }
    // Only a taken name leads to another attempt, with fresh letters and a fresh entry; other
    // errors end the call at once.
    for (int attempt = 0; attempt < 32; ++attempt) {
        const fs::path path = folder / (stem + std::string(kTempMark) + random_letters(kTempLetters));
        fs::path entry;
        // The path is made absolute because the cleanup may run from another working directory,
        // and it ignores relative paths.
        if (!journal.empty()) {
            // Named in the journal before it exists, so that no crash leaves it unnamed.
            entry = write_entry(journal, fs::absolute(path));
            if (entry.empty())
                return make_error(Errc::io, "Failed to create local file: " + system_text(errno));
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) return LocalTempFile(fd, path, target, std::move(entry));
        const int err = errno;
        // On EEXIST the path belongs to some other file; an entry left behind would let the
        // cleanup remove that file.
        if (!entry.empty()) ::unlink(entry.c_str());
        if (err != EEXIST) return make_error(Errc::io, "Failed to create local file: " + system_text(err));
    }
    return make_error(Errc::io, "Failed to create local file: " + system_text(EEXIST));
}

bool is_download_temp_name(std::string_view name) {
    // The shortest name has 2 + 7 + 6 = 15 bytes, as in ".a.quorv-Ab3xY9". The check also keeps
    // the offsets below from wrapping under zero.
    if (name.size() < 2 + kTempMark.size() + kTempLetters || name.front() != '.') return false;
    const std::string_view tail = name.substr(name.size() - kTempLetters);
    const std::string_view mark =
        name.substr(name.size() - kTempLetters - kTempMark.size(), kTempMark.size());
    if (mark != kTempMark) return false;
    for (char c : tail) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter) return false;
    }
    return true;
}

std::size_t remove_download_leftovers(const fs::path& journal) {
    struct stat folder {};
    // lstat does not follow a link, so the journal must itself be a folder owned by this user;
    // otherwise nothing is touched.
    if (::lstat(journal.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid())
        return 0;
    std::size_t removed = 0;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(journal, ec)) {
        const fs::path& entry = item.path();
        std::string named;
        struct stat es {};
        // An entry that is no regular file of this user, or is too large, is not read. `named`
        // then stays empty, and only the entry itself is removed.
        if (::lstat(entry.c_str(), &es) == 0 && S_ISREG(es.st_mode) && es.st_uid == ::geteuid() &&
            static_cast<std::uint64_t>(es.st_size) <= kEntryLimit) {
            std::ifstream in(entry, std::ios::binary);
            named.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const fs::path path(named);
        struct stat st {};
        // The text must pass as an absolute path with a temporary name before the file is looked
        // at. A file with a second link, as between link and unlink in commit, is left alone.
        if (!named.empty() && named.find('\0') == std::string::npos && path.is_absolute() &&
            is_download_temp_name(path.filename().native()) && ::lstat(path.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1) {
            if (::unlink(path.c_str()) == 0) ++removed;
        }
        ::unlink(entry.c_str());
    }
    return removed;
}

// The source is marked committed and loses its descriptor and entry, so its destructor neither
// closes nor unlinks what now belongs to this object.
LocalTempFile::LocalTempFile(LocalTempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      entry_(std::exchange(other.entry_, {})),
      committed_(std::exchange(other.committed_, true)) {}

LocalTempFile::~LocalTempFile() {
    if (fd_ >= 0) ::close(fd_);
    // The file goes before its entry, so a crash between the two still leaves it named in the
    // journal.
    if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
    drop_entry();
}

void LocalTempFile::drop_entry() {
    if (!entry_.empty()) ::unlink(entry_.c_str());
    entry_.clear();
}

Status LocalTempFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(Errc::io, "Write error: " + system_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

// The mode is set while the descriptor is open, before the target name appears: with a mask of 022
// the file gets 0644. On each failure return committed_ stays false, and the destructor removes
// the temporary file.
Status LocalTempFile::commit(ExistingTarget existing) {
    // mkstemp made it 0600: a downloaded file gets the mode of any new file of this user.
    ::fchmod(fd_, 0666 & ~current_umask());
    // fd_ is cleared first, so the destructor cannot close the number again. The result counts
    // because some file systems report a failed write only at close.
    if (::close(std::exchange(fd_, -1)) != 0)
        return make_error(Errc::io, "Write error: " + system_text(errno));
    if (existing == ExistingTarget::refuse) {
        // The check for a taken name and the move are one step, so no other program can take the
        // name in between.
        int placed = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename: a hard link fails on a taken name just as well.
            placed = ::link(path_.c_str(), target_.c_str());
            if (placed == 0) ::unlink(path_.c_str());
        }
        if (placed != 0) {
            if (errno == EEXIST) return make_error(Errc::exists, exists_text(target_.string()));
            return make_error(Errc::io, "Failed to write local file: " + system_text(errno));
        }
    } else if (::rename(path_.c_str(), target_.c_str()) != 0) {
        return make_error(Errc::io, "Failed to write local file: " + system_text(errno));
    }
    // The temporary name is gone, so the destructor must not unlink it. The entry is dropped last;
    // one left by a crash here names a missing file, and the cleanup just removes it.
    committed_ = true;
    drop_entry();
    return ok_status();
}

}  // namespace quorv::sftp

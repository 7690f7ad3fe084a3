/*
 * Rewrites a file so that a reader sees either the whole old text or the whole new one. The old
 * text is read and passed to the caller's rewrite function; if the result differs, it goes into a
 * temporary file in the same folder, the old file is kept under ".old", and a rename puts the new
 * one in place. The order matters: the temporary is complete and flushed before the backup is
 * touched, and the backup is made before the rename.
 */
#include "ssh/hostkeys/known_hosts_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "crypto/random.hpp"
#include "ssh/base/fd.hpp"

namespace quorv::ssh::hostkeys {

namespace fs = std::filesystem;

namespace {

// The error number comes in as an argument so that it is taken at the failed call, before cleanup
// or formatting can change errno.
Error io_error(std::string_view what, const fs::path& path, int err) {
    return make_error(err == ENOENT ? Errc::not_found : Errc::io,
                      fmt::format("Cannot {} {}: {}", what, path.string(), std::strerror(err)));
}

// Stays in the same folder because rename cannot cross file systems. The eight random bytes are
// read as one big-endian number and written as 11 to 16 hex digits: 0x102 gives ".00000000102".
fs::path temporary_beside(const fs::path& path) {
    auto bytes = crypto::random_bytes(8);
    std::uint64_t n = 0;
    for (auto b : bytes) n = (n << 8) | b;
    fs::path tmp = path;
    tmp += fmt::format(".{:011x}", n);
    return tmp;
}

Status write_all(int fd, std::string_view text, const fs::path& path) {
    while (!text.empty()) {
        // write may take fewer bytes than asked; the part taken is cut off and the loop goes on
        // with the remainder.
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error("write", path, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

Result<std::string> read_all(const fs::path& path, unsigned& mode) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return io_error("read", path, errno);
    struct stat st {};
    // Asks the open descriptor, not the path, so the mode belongs to the very file whose text is
    // read.
    if (::fstat(fd.get(), &st) != 0) return io_error("read", path, errno);
    mode = st.st_mode & 07777;
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error("read", path, errno);
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Writes the new text into the open temporary file; flushed and closed.
Status fill_temporary(UniqueFd fd, const fs::path& tmp, std::string_view text, unsigned mode) {
    QUORV_CHECK(write_all(fd.get(), text, tmp));
    // The mode given to open is reduced by the umask; fchmod sets the old file's permission bits
    // exactly.
    if (::fchmod(fd.get(), mode) != 0) return io_error("set the mode of", tmp, errno);
    // Without the flush, a crash shortly after the rename could leave the real name on a file
    // whose data never reached the disk.
    if (::fsync(fd.get()) != 0) return io_error("flush", tmp, errno);
    // release gives up ownership first, so the descriptor is not closed twice, while an error
    // reported only at close still reaches the caller.
    if (::close(fd.release()) != 0) return io_error("close", tmp, errno);
    return ok_status();
}

// A hard link gives the old file a second name while the first stays in place; the later rename
// replaces only the first. link fails on a name that exists, hence the unlink before it. Where
// linking fails, for instance on a file system without hard links, the text is copied.
Status refresh_backup(const fs::path& path, const fs::path& backup) {
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return io_error("remove", backup, errno);
    if (::link(path.c_str(), backup.c_str()) == 0) return ok_status();
    std::error_code ec;
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return make_error(
            Errc::io, fmt::format("Cannot copy {} to {}: {}", path.string(), backup.string(), ec.message()));
    return ok_status();
}

}  // namespace

// True when the file was replaced, false when the rewrite changed nothing, in which case neither
// the file nor its backup is touched. A missing file is a not_found error and is not created.
Result<bool> replace_known_hosts_file(const fs::path& path, const KnownHostsRewrite& rewrite) {
    unsigned mode = 0600;
    QUORV_TRY(std::string old_text, read_all(path, mode));
    const std::string new_text = rewrite(old_text);
    if (new_text == old_text) return false;

    const fs::path tmp = temporary_beside(path);
    fs::path backup = path;
    backup += ".old";
    // For failures after the temporary was created: removes it and passes the error on, leaving
    // the file at path as it was.
    auto fail = [&tmp](Error error) -> Result<bool> {
        ::unlink(tmp.c_str());
        return error;
    };
    // Created new: a name that is taken is never written over (nor removed).
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return io_error("create", tmp, errno);
    if (auto written = fill_temporary(std::move(fd), tmp, new_text, mode); !written) {
        return fail(std::move(written).error());
    }
    if (auto kept = refresh_backup(path, backup); !kept) return fail(std::move(kept).error());
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(io_error("replace", path, errno));
    return true;
}

}  // namespace quorv::ssh::hostkeys

/*
 * Checks names against a project folder and reads or writes whole files. `project_file_path` turns
 * a relative name into a resolved path that the read and write functions can take; they do not
 * check the location themselves. Both writers pass their descriptor to `finish`, which writes,
 * syncs and closes it, and both unlink what they made when a step fails.
 */
#include "projectfs/project_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "crypto/random.hpp"
#include "platform/unique_fd.hpp"
#include "text/rules.hpp"
#include "text/utf8.hpp"

namespace quorv::projectfs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutside = "the name leaves the project directory";

// Reads `errno`, so it has to run before another call can change it.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

auto system_failure() {
    return make_error(Errc::io, io_error_text(last_error()));
}

// Whether `inner` (made absolute and without symbolic links) lies in `outer`.
bool inside(const fs::path& outer, const fs::path& inner) {
    // Compares whole components, not text: for outer /srv/app, inner /srv/application fails
    // because "app" differs from "application". Equal paths count as inside.
    auto i = inner.begin();
    for (const auto& part : outer) {
        // A trailing separator gives an empty last component, which would match nothing in
        // `inner`.
        if (part.empty()) continue;
        if (i == inner.end() || part != *i) return false;
        ++i;
    }
    return true;
}

Status write_all(int fd, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // A write may take fewer bytes than asked: with 10 left and 4 written, `p` moves on by 4
        // and the loop tries the other 6.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_failure();
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return ok_status();
}

// Writes, syncs and closes `fd`; the first failure's text.
Status finish(platform::UniqueFd fd, std::string_view content) {
    Status written = write_all(fd.get(), content);
    if (written && ::fsync(fd.get()) != 0) written = system_failure();
    // Closes after a failed write too, but keeps the earlier error. `release` gives up ownership
    // first, so the descriptor is not closed a second time by `fd`.
    if (::close(fd.release()) != 0 && written) written = system_failure();
    return written;
}

}  // namespace

std::string io_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

fs::path project_folder(const std::string& project_dir) {
    return project_dir.empty() ? fs::path(".") : fs::path(project_dir);
}

Result<fs::path> project_file_path(const std::string& project_dir, std::string_view filename) {
    if (filename.empty()) return make_error(Errc::refused, "the name is empty");
    if (filename.find('\0') != std::string_view::npos)
        return make_error(Errc::refused, "the name holds a NUL character");
    if (text::breaks_one_line(filename))
        return make_error(Errc::refused, "the name holds a control character");
    // A backslash counts as a separator here and in the split below, although POSIX treats it as
    // an ordinary character.
    if (filename.front() == '/' || filename.front() == '\\')
        return make_error(Errc::refused, "the name is an absolute path");
    if (filename.size() >= 2 && filename[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(filename[0])) != 0)
        return make_error(Errc::refused, "the name is an absolute path");
    // Walks the components: "a/../b" gives "a" at 0 to 1, then ".." at 2 to 4, and is refused.
    // Whole components are compared, so "..x" passes. Without a further separator `end` is the
    // name's size, and `start` then passes it and ends the loop.
    std::size_t start = 0;
    while (start <= filename.size()) {
        const std::size_t end = std::min(filename.find_first_of("/\\", start), filename.size());
        if (filename.substr(start, end - start) == "..")
            return make_error(Errc::refused, std::string(kOutside));
        start = end + 1;
    }
    const fs::path dir = project_folder(project_dir);
    const fs::path joined = dir / fs::path(std::string(filename));
    // Symbolic links on the way (the file itself included) must end inside the folder.
    std::error_code ec;
    // The folder is resolved as well, since it may itself be reached through a link.
    // `weakly_canonical` accepts a tail that does not exist, so a file yet to be made can be
    // checked.
    const fs::path real_dir = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec) return make_error(Errc::io, io_error_text(ec));
    const fs::path real_file = fs::weakly_canonical(fs::absolute(joined, ec), ec);
    if (ec) return make_error(Errc::io, io_error_text(ec));
    if (!inside(real_dir, real_file)) return make_error(Errc::refused, std::string(kOutside));
    // For a name that is a link, this is the link's target: a later `replace_file` renames over
    // the target and the link stays.
    return real_file;
}

Status check_project_name(std::string_view name) {
    if (!text::breaks_one_line(name)) return ok_status();
    return make_error(Errc::invalid_argument, "A project name stays on one line: \"" +
                                                  text::shown_in_message(name) +
                                                  "\" holds a control character");
}

Result<std::string> read_utf8_file(const fs::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return system_failure();
    std::string content;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_failure();
        }
        if (n == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    // Checked once the file is complete, since a character of several bytes may be split between
    // two reads.
    if (!text::is_valid_utf8(content)) return make_error(Errc::io, "stream did not contain valid UTF-8");
    return content;
}

Status replace_file(const fs::path& path, std::string_view content) {
    const fs::path folder = path.parent_path();
    struct stat folder_stat {};
    // A bare name has an empty parent path and fails here, so `path` needs a folder part.
    if (::stat(folder.c_str(), &folder_stat) != 0) return system_failure();
    mode_t mode = 0644;
    struct stat file_stat {};
    if (::stat(path.c_str(), &file_stat) == 0) {
        if (S_ISDIR(file_stat.st_mode))
            return make_error(Errc::io, io_error_text(std::make_error_code(std::errc::is_a_directory)));
        mode = file_stat.st_mode & 07777;
    }
    // Placed in the target's folder because `rename` cannot cross file systems.
    const fs::path temporary =
        folder / ("." + path.filename().string() + "." + crypto::random_uuid_v4() + ".tmp");
    platform::UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return system_failure();
    // The mode as it was, not as the process's umask leaves it.
    (void)::fchmod(fd.get(), mode);
    // The data is synced before the rename, so the target's name does not move to content that has
    // not been flushed.
    Status written = finish(std::move(fd), content);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = system_failure();
    if (!written) ::unlink(temporary.c_str());
    return written;
}

Status write_new_file(const fs::path& path, std::string_view content, unsigned mode) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 static_cast<mode_t>(mode)));
    if (!fd) return system_failure();
    Status written = finish(std::move(fd), content);
    // Reached after this call's own exclusive open succeeded, so an existing file that made the
    // open fail is not unlinked.
    if (!written) ::unlink(path.c_str());
    return written;
}

}  // namespace quorv::projectfs

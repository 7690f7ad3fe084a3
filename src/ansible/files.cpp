#include "ansible/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "crypto/random.hpp"
#include "text/utf8.hpp"

namespace quorv::ansible {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutside = "the name leaves the project directory";
constexpr std::array<std::string_view, 8> kEditable = {"yml", "yaml", "json", "ini",
                                                       "cfg", "txt",  "j2",   "md"};

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Whether `inner` (made absolute and without symbolic links) lies in `outer`.
bool inside(const fs::path& outer, const fs::path& inner) {
    auto i = inner.begin();
    for (const auto& part : outer) {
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
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(Errc::io, io_error_text(last_error()));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return ok_status();
}

// Writes and closes `fd`; the first failure's text.
Status finish(int fd, std::string_view content) {
    Status written = write_all(fd, content);
    if (written && ::fsync(fd) != 0) written = make_error(Errc::io, io_error_text(last_error()));
    if (::close(fd) != 0 && written) written = make_error(Errc::io, io_error_text(last_error()));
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
    if (filename.front() == '/' || filename.front() == '\\')
        return make_error(Errc::refused, "the name is an absolute path");
    if (filename.size() >= 2 && filename[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(filename[0])) != 0)
        return make_error(Errc::refused, "the name is an absolute path");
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
    const fs::path real_dir = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec) return make_error(Errc::io, io_error_text(ec));
    const fs::path real_file = fs::weakly_canonical(fs::absolute(joined, ec), ec);
    if (ec) return make_error(Errc::io, io_error_text(ec));
    if (!inside(real_dir, real_file)) return make_error(Errc::refused, std::string(kOutside));
    return real_file;
}

bool is_editable_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    return std::find(kEditable.begin(), kEditable.end(), extension) != kEditable.end();
}

std::vector<std::string> list_editable_files(const std::string& project_dir) {
    const fs::path dir = project_folder(project_dir);
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        const fs::file_status status = it->symlink_status(entry_ec);
        if (entry_ec || fs::is_directory(status) || fs::is_symlink(status)) continue;
        std::string name = it->path().filename().native();
        if (!text::is_valid_utf8(name) || !is_editable_name(name)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::string> read_project_text(const std::string& project_dir, std::string_view filename) {
    QUORV_TRY(fs::path path, project_file_path(project_dir, filename));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error(Errc::io, io_error_text(last_error()));
    std::string content;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::error_code ec = last_error();
            ::close(fd);
            return make_error(Errc::io, io_error_text(ec));
        }
        if (n == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!text::is_valid_utf8(content)) return make_error(Errc::io, "stream did not contain valid UTF-8");
    return content;
}

Status write_project_text(const std::string& project_dir, std::string_view filename,
                          std::string_view content) {
    QUORV_TRY(fs::path path, project_file_path(project_dir, filename));
    const fs::path folder = path.parent_path();
    struct stat folder_stat {};
    if (::stat(folder.c_str(), &folder_stat) != 0) return make_error(Errc::io, io_error_text(last_error()));
    // An existing file keeps its permission bits.
    mode_t mode = 0644;
    struct stat file_stat {};
    if (::stat(path.c_str(), &file_stat) == 0) {
        if (S_ISDIR(file_stat.st_mode))
            return make_error(Errc::io, io_error_text(std::make_error_code(std::errc::is_a_directory)));
        mode = file_stat.st_mode & 07777;
    }
    const fs::path temporary =
        folder / ("." + path.filename().string() + "." + crypto::random_uuid_v4() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return make_error(Errc::io, io_error_text(last_error()));
    (void)::fchmod(fd, mode);
    Status written = finish(fd, content);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = make_error(Errc::io, io_error_text(last_error()));
    if (!written) ::unlink(temporary.c_str());
    return written;
}

Status write_new_file(const fs::path& path, std::string_view content, unsigned mode) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return make_error(Errc::io, io_error_text(last_error()));
    Status written = finish(fd, content);
    if (!written) ::unlink(path.c_str());
    return written;
}

}  // namespace quorv::ansible

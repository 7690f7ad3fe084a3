#include "tofu/project/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "crypto/random.hpp"
#include "text/utf8.hpp"

namespace quorv::tofu {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutside = "the name leaves the project directory";

bool has_config_suffix(std::string_view name) {
    return name.ends_with(".tf") || name.ends_with(".tfvars") || name.ends_with(".tofu");
}

std::error_code last_error() {
    return {errno, std::generic_category()};
}

fs::path directory_of(const std::string& project_dir) {
    return project_dir.empty() ? fs::path(".") : fs::path(project_dir);
}

// Whether `inner` (made absolute and without symbolic links) lies in `outer`.
bool inside(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *o != *i) return false;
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

}  // namespace

std::string io_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

Result<fs::path> project_file_path(const std::string& project_dir, std::string_view filename) {
    if (filename.empty()) return make_error(Errc::refused, "the name is empty");
    if (filename.find('\0') != std::string_view::npos)
        return make_error(Errc::refused, "the name holds a NUL character");
    if (filename.front() == '/' || filename.front() == '\\')
        return make_error(Errc::refused, "the name is an absolute path");
    if (filename.size() >= 2 && filename[1] == ':' && std::isalpha(static_cast<unsigned char>(filename[0])))
        return make_error(Errc::refused, "the name is an absolute path");
    std::size_t start = 0;
    while (start <= filename.size()) {
        const std::size_t end = std::min(filename.find_first_of("/\\", start), filename.size());
        if (filename.substr(start, end - start) == "..")
            return make_error(Errc::refused, std::string(kOutside));
        start = end + 1;
    }
    const fs::path dir = directory_of(project_dir);
    const fs::path joined = dir / fs::path(std::string(filename));
    // Symbolic links on the way (the file itself included) must end inside the directory.
    std::error_code ec;
    const fs::path real_dir = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec) return make_error(Errc::io, io_error_text(ec));
    const fs::path real_file = fs::weakly_canonical(fs::absolute(joined, ec), ec);
    if (ec) return make_error(Errc::io, io_error_text(ec));
    if (!inside(real_dir, real_file)) return make_error(Errc::refused, std::string(kOutside));
    return real_file;
}

Result<std::vector<std::string>> list_config_files(const std::string& project_dir) {
    const fs::path dir = directory_of(project_dir);
    std::error_code ec;
    (void)fs::status(dir, ec);
    if (ec) return std::vector<std::string>{};
    fs::directory_iterator it(dir, ec);
    if (ec) return make_error(Errc::io, "Failed to read directory: " + io_error_text(ec));
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = text::decode_utf8_lossy(it->path().filename().native());
        if (has_config_suffix(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::string> read_project_file(const std::string& project_dir, std::string_view filename) {
    const std::string context = "Failed to read " + std::string(filename) + ": ";
    Result<fs::path> path = project_file_path(project_dir, filename);
    if (!path) return make_error(Errc::refused, context + path.error().message);
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error(Errc::io, context + io_error_text(last_error()));
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::error_code ec = last_error();
            ::close(fd);
            return make_error(Errc::io, context + io_error_text(ec));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!text::is_valid_utf8(content))
        return make_error(Errc::io, context + "stream did not contain valid UTF-8");
    return content;
}

Status write_project_file(const std::string& project_dir, std::string_view filename,
                          std::string_view content) {
    const std::string context = "Failed to write " + std::string(filename) + ": ";
    Result<fs::path> path = project_file_path(project_dir, filename);
    if (!path) return make_error(Errc::refused, context + path.error().message);
    const fs::path folder = path->parent_path();
    struct stat folder_stat {};
    if (::stat(folder.c_str(), &folder_stat) != 0)
        return make_error(Errc::io, context + io_error_text(last_error()));
    // An existing file keeps its permission bits.
    mode_t mode = 0644;
    struct stat file_stat {};
    if (::stat(path->c_str(), &file_stat) == 0) {
        if (S_ISDIR(file_stat.st_mode))
            return make_error(Errc::io,
                              context + io_error_text(std::make_error_code(std::errc::is_a_directory)));
        mode = file_stat.st_mode & 07777;
    }
    const fs::path temporary =
        folder / ("." + path->filename().string() + "." + crypto::random_uuid_v4() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return make_error(Errc::io, context + io_error_text(last_error()));
    Status written = write_all(fd, content);
    if (written && ::fsync(fd) != 0) written = make_error(Errc::io, io_error_text(last_error()));
    if (::close(fd) != 0 && written) written = make_error(Errc::io, io_error_text(last_error()));
    if (written && ::rename(temporary.c_str(), path->c_str()) != 0)
        written = make_error(Errc::io, io_error_text(last_error()));
    if (!written) {
        ::unlink(temporary.c_str());
        return make_error(Errc::io, context + written.error().message);
    }
    return ok_status();
}

}  // namespace quorv::tofu

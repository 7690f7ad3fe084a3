#include "dragout/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "ssh/base/fd.hpp"

namespace quorv::dragout {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameChars = 200;

std::optional<fs::path> absolute_folder(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    fs::path p(*value);
    std::error_code ec;
    if (!p.is_absolute() || !fs::is_directory(p, ec)) return std::nullopt;
    return p;
}

// Opens (making it first, mode 0700, when missing) the folder `name` inside `parent`, without
// following a link in its place, and makes sure it is ours and closed to others.
Result<ssh::UniqueFd> private_folder(int parent, const fs::path& name, const fs::path& shown) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        return make_error("Cannot create the drag staging folder " + shown.string() + ": " +
                          std::strerror(errno));
    }
    ssh::UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            return make_error("The drag staging folder " + shown.string() +
                              " is a symbolic link; it is not used.");
        }
        if (err == ENOTDIR) {
            return make_error("The drag staging folder " + shown.string() +
                              " is not a folder; it is not used.");
        }
        return make_error("Cannot open the drag staging folder " + shown.string() + ": " +
                          std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return make_error("Cannot open the drag staging folder " + shown.string() + ": " +
                          std::strerror(errno));
    }
    if (st.st_uid != ::geteuid()) {
        return make_error("The drag staging folder " + shown.string() +
                          " belongs to another user; it is not used.");
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return make_error("Cannot make the drag staging folder " + shown.string() +
                          " private: " + std::strerror(errno));
    }
    return fd;
}

// Characters a dropped file's name must not carry on any desktop it may land on.
bool replaced(char c) {
    switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case ' ':
        case '-':
            return true;
        default:
            return false;
    }
}

}  // namespace

EnvLookup process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    };
}

fs::path user_temp_folder(const EnvLookup& env) {
    if (auto p = absolute_folder(env("XDG_RUNTIME_DIR"))) return *p;
    if (auto p = absolute_folder(env("TMPDIR"))) return *p;
    return fs::path("/tmp");
}

Result<fs::path> open_staging_folder(const fs::path& temp) {
    const fs::path staging = temp / kStagingFolderName;
    auto fd = private_folder(AT_FDCWD, staging, staging);
    if (!fd) return std::move(fd).error();
    return staging;
}

void remove_staging_folder(const fs::path& temp) {
    const fs::path staging = temp / kStagingFolderName;
    struct stat st {};
    if (::lstat(staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    std::error_code ec;
    fs::remove_all(staging, ec);  // does not follow links inside
}

std::string drag_folder_name(std::string_view connection_id, std::string_view remote_path) {
    std::uint32_t hash = 2166136261u;
    auto add = [&hash](std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 16777619u;
        }
    };
    add(connection_id);
    add(" ");
    add(remote_path);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kHex[hash & 0xfu];
        hash >>= 4;
    }
    return out;
}

std::string drag_file_name(std::string_view name) {
    std::string out;
    std::size_t i = 0;
    if (!name.empty() && name.front() == '.') {
        while (i < name.size() && name[i] == '.') ++i;
        out.push_back('_');
    }
    for (; i < name.size(); ++i) out.push_back(replaced(name[i]) ? '_' : name[i]);
    // At most 200 characters, never cutting a UTF-8 sequence apart.
    std::size_t chars = 0;
    for (std::size_t at = 0; at < out.size(); ++at) {
        if ((static_cast<unsigned char>(out[at]) & 0xc0u) == 0x80u) continue;
        if (++chars > kMaxNameChars) {
            out.resize(at);
            break;
        }
    }
    if (out.empty()) out = "file";
    return out;
}

Result<fs::path> staged_file_path(const fs::path& staging, std::string_view connection_id,
                                  std::string_view remote_path, std::string_view name) {
    auto base = private_folder(AT_FDCWD, staging, staging);
    if (!base) return std::move(base).error();
    const std::string folder = drag_folder_name(connection_id, remote_path);
    auto own = private_folder(base->get(), folder, staging / folder);
    if (!own) return std::move(own).error();
    return staging / folder / drag_file_name(name);
}

}  // namespace quorv::dragout

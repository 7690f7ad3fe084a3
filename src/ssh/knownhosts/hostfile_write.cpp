#include "ssh/knownhosts/hostfile_write.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/hostfile.hpp"
#include "ssh/knownhosts/public_key.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::knownhosts {

namespace fs = std::filesystem;

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

Error io_error(std::string_view what, const fs::path& path, int err) {
    return make_error(err == ENOENT ? Errc::not_found : Errc::io,
                      "Cannot " + std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// Opens the file and takes an exclusive flock on it. A writer that replaced the file by renaming
// while we waited leaves us holding the lock of the old inode: then the current file is opened
// and locked again, so every writer works on the file that the path names.
Result<Fd> open_locked(const fs::path& path, int flags, mode_t mode) {
    for (;;) {
        Fd fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
        if (!fd) return io_error("open", path, errno);
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return io_error("lock", path, errno);
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd.get(), &held) != 0) return io_error("read", path, errno);
        if (::stat(path.c_str(), &named) != 0) {
            if (errno != ENOENT || (flags & O_CREAT) == 0) return io_error("open", path, errno);
            continue;  // removed while we waited: create it again
        }
        if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
    }
}

Status write_all(int fd, std::string_view text, const fs::path& path) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error("write", path, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

Result<std::string> read_all(int fd, const fs::path& path) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error("read", path, errno);
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Creates the missing folders of `folder` (owner-only, as ssh does for its own folder).
Status create_folders(const fs::path& folder) {
    if (folder.empty()) return ok_status();
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return ok_status();
    if (folder.has_parent_path() && folder.parent_path() != folder)
        QUORV_CHECK(create_folders(folder.parent_path()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return io_error("create the folder", folder, errno);
    return ok_status();
}

fs::path temporary_beside(const fs::path& path) {
    std::array<std::uint8_t, 8> bytes{};
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    std::uint64_t n = 0;
    for (auto b : bytes) n = (n << 8) | b;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%011llx", static_cast<unsigned long long>(n));
    fs::path tmp = path;
    tmp += suffix;
    return tmp;
}

Status fill_temporary(Fd fd, const fs::path& tmp, std::string_view text, mode_t mode) {
    QUORV_CHECK(write_all(fd.get(), text, tmp));
    if (::fchmod(fd.get(), mode) != 0) return io_error("set the mode of", tmp, errno);
    if (::fsync(fd.get()) != 0) return io_error("flush", tmp, errno);
    if (::close(fd.release()) != 0) return io_error("close", tmp, errno);
    return ok_status();
}

Status refresh_backup(const fs::path& path, const fs::path& backup) {
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return io_error("remove", backup, errno);
    if (::link(path.c_str(), backup.c_str()) == 0) return ok_status();
    std::error_code ec;
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return make_error(Errc::io,
                          "Cannot copy " + path.string() + " to " + backup.string() + ": " + ec.message());
    return ok_status();
}

}  // namespace

RandomSource system_random() {
    return [](std::span<std::uint8_t> out) { RAND_bytes(out.data(), static_cast<int>(out.size())); };
}

std::string format_known_hosts_lines(std::span<const std::string> names, std::string_view key_type,
                                     ByteView key_blob, bool hash, const RandomSource& random) {
    if (names.empty()) return {};
    std::string key_pair;
    if (auto parsed = parse_public_key(key_blob, true)) {
        key_pair = std::string(key_type_name(parsed->is_certificate, parsed->kind)) + " " +
                   base64_encode(parsed->blob);
    } else {
        key_pair = std::string(key_type) + " " + base64_encode(key_blob);
    }
    std::string out;
    if (!hash) {
        std::string joined;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) joined += ',';
            joined += names[i];
        }
        return text::ascii_lower(joined) + " " + key_pair + "\n";
    }
    for (const auto& name : names) {
        std::array<std::uint8_t, 20> salt{};
        random(salt);
        out += hash_host_name(text::ascii_lower(name), salt) + " " + key_pair + "\n";
    }
    return out;
}

Status append_known_hosts_line(const fs::path& path, std::string_view text) {
    QUORV_CHECK(create_folders(path.parent_path()));
    QUORV_TRY(Fd fd, open_locked(path, O_RDWR | O_APPEND | O_CREAT, 0600));
    std::string out;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return io_error("read", path, errno);
    if (st.st_size > 0) {
        char last = 0;
        const ssize_t n = ::pread(fd.get(), &last, 1, st.st_size - 1);
        if (n < 0) return io_error("read", path, errno);
        if (n == 1 && last != '\n') out += '\n';
    }
    out += text;
    if (!out.ends_with('\n')) out += '\n';
    return write_all(fd.get(), out, path);
}

std::vector<std::string> names_without_key(std::span<const std::string> names, std::uint64_t mask) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (i >= 64 || (mask & (std::uint64_t{1} << i)) == 0) out.push_back(names[i]);
    return out;
}

std::string rewrite_known_hosts(std::string_view text, std::span<const std::string> names,
                                std::span<const KeyToRecord> new_keys, bool hash,
                                const RandomSource& random) {
    struct NewKey {
        const KeyToRecord* source;
        ParsedPublicKey parsed;
        std::uint64_t mask = 0;
    };
    std::vector<NewKey> keys;
    for (const auto& key : new_keys)
        if (auto parsed = parse_public_key(key.key_blob, true))
            keys.push_back({&key, std::move(parsed).value(), 0});
    const std::size_t name_count = std::min<std::size_t>(names.size(), 64);
    const std::uint64_t all_names =
        name_count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << name_count) - 1;

    bool changed = false;
    std::string out;
    out.reserve(text.size() + 256);
    const auto lines = split_known_hosts_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (i == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto parsed = parse_known_hosts_line(line);
        if (const auto* entry = std::get_if<KnownHostEntry>(&parsed);
            entry && entry->marker == HostMarker::None) {
            std::uint64_t bits = 0;
            for (std::size_t n = 0; n < name_count; ++n)
                if (entry_matches_name(*entry, names[n])) bits |= std::uint64_t{1} << n;
            if (bits != 0) {
                auto equal = std::find_if(keys.begin(), keys.end(), [&](const NewKey& k) {
                    return same_key(k.parsed, entry->parsed_key);
                });
                if (equal == keys.end()) {
                    changed = true;
                    continue;
                }
                equal->mask |= bits;
            }
        }
        out += lines[i];
        out += '\n';
    }
    for (const auto& key : keys) {
        if ((key.mask & all_names) == all_names) continue;
        const auto missing = names_without_key(names, key.mask);
        out += format_known_hosts_lines(missing, key.source->key_type, key.source->key_blob, hash, random);
        changed = true;
    }
    return changed ? out : std::string(text);
}

Result<bool> replace_known_hosts_file(const fs::path& path, const KnownHostsRewrite& rewrite) {
    QUORV_TRY(Fd locked, open_locked(path, O_RDONLY, 0));
    struct stat st {};
    if (::fstat(locked.get(), &st) != 0) return io_error("read", path, errno);
    const mode_t mode = st.st_mode & 07777;
    QUORV_TRY(std::string old_text, read_all(locked.get(), path));
    const std::string new_text = rewrite(old_text);
    if (new_text == old_text) return false;

    const fs::path tmp = temporary_beside(path);
    fs::path backup = path;
    backup += ".old";
    auto fail = [&tmp](Error error) -> Result<bool> {
        ::unlink(tmp.c_str());
        return error;
    };
    // Created new: a name that is taken is never written over (nor removed).
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return io_error("create", tmp, errno);
    if (auto written = fill_temporary(std::move(fd), tmp, new_text, mode); !written)
        return fail(std::move(written).error());
    if (auto kept = refresh_backup(path, backup); !kept) return fail(std::move(kept).error());
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(io_error("replace", path, errno));
    // The lock on the old file is held until here: writers waiting for it find the new file.
    return true;
}

}  // namespace quorv::ssh::knownhosts

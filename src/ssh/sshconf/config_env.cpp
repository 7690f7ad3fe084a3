/*
 * Supplies the facts that reading a configuration depends on: files, glob results, user and host
 * names, local addresses and the outcome of commands. SystemConfigEnv asks the operating system
 * and keeps most answers in its Cache, so one reading sees a steady picture even if the system
 * changes meanwhile. StoredConfigEnv serves files from a given list, RecordingConfigEnv passes
 * reads to another environment and notes the files that were found, and FixedConfigEnv answers
 * from prepared facts. Commands run only through SystemConfigEnv, and only when their exact text
 * has been approved.
 */
#include "ssh/sshconf/config_env.hpp"

#include <glob.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "process/spawn.hpp"
#include "ssh/sshconf/environment.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::sshconf {

namespace {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text) {
    return is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
}

// Lets stored paths and patterns written with backslashes compare equal to those with forward
// slashes: "a\b" becomes "a/b".
std::string slashes(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// The home directory or the name of a user from the password database (getpwuid_r: other threads
// may read it at the same time); empty when there is no entry.
std::string password_field(uid_t uid, bool home) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A missing entry is reported by a zero return with a null result, so both must be tested. The
    // fields of entry point into buffer, hence the copy into a string before returning.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    const char* field = home ? entry.pw_dir : entry.pw_name;
    return field != nullptr ? std::string(field) : std::string();
}

}  // namespace

// Entries are not refreshed during the environment's life. The optionals tell "not asked yet" from
// an empty answer, and files holds nullopt for a path that could not be read, so a failure is
// remembered too.
struct SystemConfigEnv::Cache {
    std::optional<std::string> home, user, host;
    std::optional<std::vector<LocalAddress>> addresses;
    std::map<std::string, std::optional<std::string>> files;
    std::map<std::string, std::vector<std::string>> globs;
};

SystemConfigEnv::SystemConfigEnv(std::optional<std::vector<std::string>> approved_commands,
                                 std::optional<std::string> system_dir)
    : approved_(std::move(approved_commands)),
      system_dir_(std::move(system_dir)),
      cache_(std::make_unique<Cache>()) {}

// Defined here, where Cache is a complete type, because the unique_ptr that holds it must be able
// to delete it.
SystemConfigEnv::~SystemConfigEnv() = default;

std::string SystemConfigEnv::home_dir() {
    if (!cache_->home) {
        const char* home = std::getenv("HOME");
        // An empty HOME counts as unset and leads to the password database entry of the real user.
        if (home != nullptr && *home != '\0') {
            cache_->home = to_valid_utf8(home);
        } else {
            cache_->home = to_valid_utf8(password_field(getuid(), true));
        }
    }
    return *cache_->home;
}

std::string SystemConfigEnv::user_name() {
    if (!cache_->user) {
        // Uses the effective user, while home_dir and user_id use the real one; the two differ in
        // a set-user-ID program. A name that is not valid UTF-8 becomes empty, since a repaired
        // one would name a different user.
        std::string name = password_field(geteuid(), false);
        cache_->user = is_valid_utf8(name) ? name : "";
    }
    return *cache_->user;
}

std::string SystemConfigEnv::user_id() {
    return std::to_string(getuid());
}

std::string SystemConfigEnv::host_name() {
    if (!cache_->host) {
        std::array<char, 256> buffer{};
        std::string name;
        // One byte is held back so that the zeroed buffer stays terminated even if the name is cut
        // short.
        if (gethostname(buffer.data(), buffer.size() - 1) == 0) name = buffer.data();
        if (!name.empty()) {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_flags = AI_CANONNAME;
            addrinfo* found = nullptr;
            // The canonical name replaces the plain one only when the lookup succeeds and gives
            // one; without a working resolver the result is still the local name. It must be
            // copied before freeaddrinfo releases it.
            if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
                if (found->ai_canonname != nullptr && *found->ai_canonname != '\0')
                    name = found->ai_canonname;
                freeaddrinfo(found);
            }
        }
        cache_->host = to_valid_utf8(name);
    }
    return *cache_->host;
}

std::string SystemConfigEnv::system_config_dir() {
    return system_dir_ ? *system_dir_ : system_ssh_dir();
}

std::optional<std::string> SystemConfigEnv::read_file(const std::string& path) {
    if (const auto it = cache_->files.find(path); it != cache_->files.end()) return it->second;
    std::optional<std::string> text;
    // Opened without waiting (a FIFO named as a configuration file must not hold the reader), and
    // read only when it is a regular file within the limits.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    // The check is made on the open descriptor, not on the path, so the file examined is the file
    // read even if the path is replaced in between. A missing or non-regular file gives nullopt
    // without a message.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::uintmax_t>(info.st_size);
        std::string content;
        bool too_large = size > config_file_limit;
        if (!too_large && bytes_read_ + size <= config_total_limit) {
            // A file that grows while it is read is cut at the limit and refused all the same.
            std::array<char, 65536> chunk{};
            bool failed = false;
            // The loop may pass the limit by at most one chunk, which is what shows that the file
            // is too large. A read interrupted by a signal is repeated.
            while (content.size() <= config_file_limit) {
                const ssize_t n = ::read(fd, chunk.data(), chunk.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) failed = true;
                if (n <= 0) break;
                content.append(chunk.data(), static_cast<std::size_t>(n));
            }
            too_large = content.size() > config_file_limit;
            if (!failed && !too_large) {
                // The total grows by the bytes actually read, and only for files that are
                // accepted; refused ones use up none of it.
                bytes_read_ += content.size();
                text = to_valid_utf8(content);
            }
        } else if (!too_large) {
            // The shift by 20 turns bytes into MiB: 1048576 >> 20 is 1.
            refused_files_.push_back(fmt::format(
                "The OpenSSH configuration file {} was not read: the files read with it already come "
                "to {} MiB, the most that is read.",
                path, config_total_limit >> 20));
        }
        if (too_large)
            refused_files_.push_back(
                fmt::format("The OpenSSH configuration file {} was not read: it is larger than {} MiB.", path,
                            config_file_limit >> 20));
    }
    if (fd >= 0) ::close(fd);
    // Refusals are stored as well, so asking again for the same path neither opens it again nor
    // repeats the message.
    cache_->files.emplace(path, text);
    return text;
}

std::vector<std::string> SystemConfigEnv::glob(const std::string& pattern) {
    if (const auto it = cache_->globs.find(pattern); it != cache_->globs.end()) return it->second;
    std::vector<std::string> paths;
    glob_t found{};
    // Without flags, glob sorts the paths and reports an unmatched pattern as an error, which here
    // leaves the list empty.
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            struct stat info {};
            // stat follows symbolic links, so a link to a regular file is kept while directories
            // and dangling links are dropped.
            if (::stat(found.gl_pathv[i], &info) == 0 && S_ISREG(info.st_mode))
                paths.emplace_back(found.gl_pathv[i]);
        }
    }
    // Needed after a failure too, since glob may have stored some paths by then; found starts
    // zeroed, so there is nothing to free otherwise.
    globfree(&found);
    cache_->globs.emplace(pattern, paths);
    return paths;
}

std::optional<std::string> SystemConfigEnv::env_var(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::vector<LocalAddress> SystemConfigEnv::local_addresses() {
    if (!cache_->addresses) {
        std::vector<LocalAddress> list;
        ifaddrs* all = nullptr;
        if (getifaddrs(&all) == 0) {
            for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
                // An interface may have no address, so the pointer is tested before its family is
                // read.
                if (entry->ifa_addr == nullptr) continue;
                LocalAddress address;
                if (entry->ifa_addr->sa_family == AF_INET) {
                    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                    address.family = LocalAddress::Family::ipv4;
                    std::memcpy(address.bytes.data(), &in->sin_addr, 4);
                } else if (entry->ifa_addr->sa_family == AF_INET6) {
                    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                    address.family = LocalAddress::Family::ipv6;
                    std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
                } else {
                    continue;
                }
                list.push_back(address);
            }
            freeifaddrs(all);
        }
        // A failed getifaddrs also ends here, with an empty list that is kept for later calls.
        cache_->addresses = std::move(list);
    }
    return *cache_->addresses;
}

// Approval needs the same text byte for byte, after token expansion by the caller. Without an
// approved list everything is refused, and each refused command is noted in requested_. Results
// are not cached, so an approved command runs on every call.
Result<bool> SystemConfigEnv::run_command(const std::string& command) {
    if (approved_) {
        for (const std::string& approved : *approved_) {
            if (approved == command) return run_match_command(command);
        }
    }
    requested_.push_back(command);
    return make_error(ErrorKind{Errc::refused}, "not approved");
}

std::optional<std::string> SystemConfigEnv::resolve_host(const std::string& name) {
    std::string plain = name;
    while (!plain.empty() && plain.back() == '.') plain.pop_back();
    // Trailing dots are removed first, so "host." is looked up as "host" and "." has nothing left
    // to look up.
    if (plain.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(plain.c_str(), "22", &hints, &found) != 0 || found == nullptr) return std::nullopt;
    // An empty string means that the name resolves but has no canonical form, which callers can
    // tell from nullopt, the answer for a failed lookup.
    std::string canonical = found->ai_canonname != nullptr ? to_valid_utf8(found->ai_canonname) : "";
    freeaddrinfo(found);
    return canonical;
}

StoredConfigEnv::StoredConfigEnv(ConfigEnv& base, std::vector<StoredFile> files)
    : base_(base), files_(std::move(files)) {}

// A path outside the list is simply not found; there is no fallback to the base environment. If
// two entries have the same path, the first wins.
std::optional<std::string> StoredConfigEnv::read_file(const std::string& path) {
    const std::string wanted = slashes(path);
    for (const StoredFile& file : files_) {
        if (slashes(file.path) == wanted) return file.text;
    }
    return std::nullopt;
}

std::vector<std::string> StoredConfigEnv::glob(const std::string& pattern) {
    const std::string wanted = slashes(pattern);
    std::vector<std::string> paths;
    for (const StoredFile& file : files_) {
        // Matching is done on the converted path, but the path is returned as stored and in list
        // order.
        if (match_wildcard(slashes(file.path), wanted)) paths.push_back(file.path);
    }
    return paths;
}

std::optional<std::string> RecordingConfigEnv::read_file(const std::string& path) {
    std::optional<std::string> text = base_.read_file(path);
    if (!text) return std::nullopt;
    bool seen = false;
    // Each path is recorded once, with the text of its first successful read; a file that could
    // not be read leaves no record.
    for (const StoredFile& file : read_) seen = seen || file.path == path;
    if (!seen) read_.push_back(StoredFile{path, *text});
    return text;
}

std::optional<std::string> FixedConfigEnv::env_var(const std::string& name) {
    for (const auto& [key, value] : facts_.env) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// Starts no process: a known command returns its prepared outcome and goes to run_, an unknown one
// goes to requested_ and is refused with the same error as in SystemConfigEnv.
Result<bool> FixedConfigEnv::run_command(const std::string& command) {
    for (const auto& [known, exits_zero] : facts_.commands) {
        if (known == command) {
            run_.push_back(command);
            return exits_zero;
        }
    }
    requested_.push_back(command);
    return make_error(ErrorKind{Errc::refused}, "not approved");
}

std::optional<std::string> FixedConfigEnv::resolve_host(const std::string& name) {
    // Strips trailing dots as SystemConfigEnv does, so the prepared names have to be written
    // without them.
    std::string plain = name;
    while (!plain.empty() && plain.back() == '.') plain.pop_back();
    for (const auto& [known, canonical] : facts_.resolvable) {
        if (known == plain) return canonical;
    }
    return std::nullopt;
}

std::string system_ssh_dir() {
    return "/etc/ssh";
}

std::optional<std::string> user_config_path(ConfigEnv& env) {
    const std::string home = env.home_dir();
    if (home.empty()) return std::nullopt;
    // Avoids a double slash: "/home/u" gives "/home/u/.ssh/config" and "/" gives "/.ssh/config".
    return home + (home.back() == '/' ? "" : "/") + ".ssh/config";
}

// Blocks until the shell ends. An error means that it could not be started or waited for; a
// non-zero exit or death by a signal is a plain false.
Result<bool> run_match_command(const std::string& command) {
    const std::vector<std::string> argv = {"/bin/sh", "-c", command};
    // Its streams on the null device; ended by the kernel with the thread that started it.
    auto started =
        process::spawn(process::SpawnSpec{.program = "/bin/sh", .argv = argv, .end_with_starter = true});
    if (!started)
        return make_error(fmt::format("could not run \"{}\": {}", command, started.error().message));
    const pid_t pid = *started;
    int status = 0;
    // Waiting also reaps the child, which would otherwise remain as a zombie. A signal arriving
    // here interrupts the call without ending the child, so the wait is repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return make_error(fmt::format("could not run \"{}\": {}", command, std::strerror(errno)));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quorv::ssh::sshconf

#include "mcp/read_paths.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace quorv::mcp {

namespace {

enum class Reach {
    exact,       // this file
    tree,        // this folder and everything under it
    children,    // a file directly in this folder
    public_key,  // a file directly in this folder whose name ends in ".pub"
};

struct Place {
    std::string_view path;
    Reach reach;
};

// Files of /etc whose format holds no secret: what a secret in them would be is a misuse, and the
// redaction still masks the shapes it knows. Configuration that commonly carries a password
// (fstab's cifs options, crontabs, /etc/environment's proxies, /etc/default, a web server's or a
// database's folder, networkd's .netdev keys, the Wi-Fi and VPN folders) is left out, and so is
// /etc/machine-id, an identifier systemd asks to keep confidential.
constexpr Place kAllowed[] = {
    {"/etc/os-release", Reach::exact},
    {"/usr/lib/os-release", Reach::exact},  // where /etc/os-release points on most systems
    {"/etc/lsb-release", Reach::exact},
    {"/etc/debian_version", Reach::exact},
    {"/etc/redhat-release", Reach::exact},
    {"/etc/system-release", Reach::exact},
    {"/etc/fedora-release", Reach::exact},
    {"/etc/alpine-release", Reach::exact},
    {"/etc/issue", Reach::exact},
    {"/etc/issue.net", Reach::exact},
    {"/etc/motd", Reach::exact},
    {"/etc/hostname", Reach::exact},
    {"/etc/hosts", Reach::exact},
    {"/etc/host.conf", Reach::exact},
    {"/etc/hosts.allow", Reach::exact},
    {"/etc/hosts.deny", Reach::exact},
    {"/etc/resolv.conf", Reach::exact},
    {"/run/systemd/resolve/stub-resolv.conf", Reach::exact},  // where systemd-resolved points it
    {"/run/systemd/resolve/resolv.conf", Reach::exact},
    {"/etc/nsswitch.conf", Reach::exact},
    {"/etc/gai.conf", Reach::exact},
    {"/etc/networks", Reach::exact},
    {"/etc/protocols", Reach::exact},
    {"/etc/services", Reach::exact},
    {"/etc/passwd", Reach::exact},
    {"/etc/group", Reach::exact},
    {"/etc/subuid", Reach::exact},
    {"/etc/subgid", Reach::exact},
    {"/etc/shells", Reach::exact},
    {"/etc/login.defs", Reach::exact},
    {"/etc/adduser.conf", Reach::exact},
    {"/etc/timezone", Reach::exact},
    {"/etc/localtime", Reach::exact},
    {"/etc/adjtime", Reach::exact},
    {"/etc/locale.gen", Reach::exact},
    {"/etc/locale.conf", Reach::exact},
    {"/etc/default/locale", Reach::exact},
    {"/etc/default/keyboard", Reach::exact},
    {"/etc/vconsole.conf", Reach::exact},
    {"/etc/inputrc", Reach::exact},
    {"/etc/ld.so.conf", Reach::exact},
    {"/etc/ld.so.conf.d", Reach::tree},
    {"/etc/sysctl.conf", Reach::exact},
    {"/etc/sysctl.d", Reach::tree},
    {"/etc/modules", Reach::exact},
    {"/etc/modprobe.d", Reach::tree},
    {"/etc/modules-load.d", Reach::tree},
    {"/etc/logrotate.conf", Reach::exact},
    {"/etc/logrotate.d", Reach::tree},
    {"/etc/security/limits.conf", Reach::exact},
    {"/etc/security/limits.d", Reach::tree},
    {"/etc/systemd/journald.conf", Reach::exact},
    {"/etc/systemd/logind.conf", Reach::exact},
    {"/etc/systemd/system.conf", Reach::exact},
    {"/etc/systemd/timesyncd.conf", Reach::exact},
    // ssh's settings and the host's public keys; the private host keys stay out.
    {"/etc/ssh/ssh_config", Reach::exact},
    {"/etc/ssh/sshd_config", Reach::exact},
    {"/etc/ssh/ssh_config.d", Reach::tree},
    {"/etc/ssh/sshd_config.d", Reach::tree},
    {"/etc/ssh", Reach::public_key},
    // Certificates are public; the private keys live in /etc/ssl/private, which stays out.
    {"/etc/ssl/certs", Reach::tree},
    {"/etc/apt/sources.list", Reach::exact},
    {"/etc/apt/sources.list.d", Reach::tree},
    {"/etc/apt/preferences", Reach::exact},
    {"/etc/apt/preferences.d", Reach::tree},
    // Logs and shared data, and the files of /proc that describe the machine rather than a process.
    {"/var/log", Reach::tree},
    {"/usr/share", Reach::tree},
    {"/proc/cpuinfo", Reach::exact},
    {"/proc/meminfo", Reach::exact},
    {"/proc/loadavg", Reach::exact},
    {"/proc/uptime", Reach::exact},
    {"/proc/version", Reach::exact},
    {"/proc/mounts", Reach::exact},
    {"/proc/stat", Reach::exact},
    {"/proc/swaps", Reach::exact},
    {"/proc/partitions", Reach::exact},
    {"/proc/diskstats", Reach::exact},
    {"/proc/filesystems", Reach::exact},
    {"/proc/vmstat", Reach::exact},
    {"/proc/net", Reach::children},
};

// The path taken apart at its slashes, "//" and "/./" read as one "/"; none when it is not
// absolute or holds a ".." (where that leads depends on the links before it).
std::optional<std::string> normalised(std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, slash - start);
        start = slash + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return std::nullopt;
        out += '/';
        out += segment;
    }
    return out.empty() ? std::string("/") : out;
}

bool reaches(const Place& place, std::string_view path) {
    switch (place.reach) {
        case Reach::exact:
            return path == place.path;
        case Reach::tree:
            return path == place.path || (path.starts_with(place.path) && path.size() > place.path.size() &&
                                          path[place.path.size()] == '/');
        case Reach::children:
        case Reach::public_key: {
            if (!path.starts_with(place.path) || path.size() <= place.path.size() + 1 ||
                path[place.path.size()] != '/')
                return false;
            const std::string_view name = path.substr(place.path.size() + 1);
            if (name.find('/') != std::string_view::npos) return false;
            return place.reach == Reach::children || (name.ends_with(".pub") && name.size() > 4);
        }
    }
    return false;
}

bool allowed(std::string_view path) {
    for (const Place& place : kAllowed)
        if (reaches(place, path)) return true;
    return false;
}

}  // namespace

const PathLookup& this_machine_paths() {
    static const PathLookup lookup = [](const std::string& path) -> std::optional<SeenPath> {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(path, error);
        if (error) return std::nullopt;
        const std::filesystem::file_status status = std::filesystem::status(target, error);
        if (error) return std::nullopt;
        SeenPath seen;
        seen.target = target.string();
        seen.type = std::filesystem::is_regular_file(status) ? SeenPath::Type::file
                    : std::filesystem::is_directory(status)  ? SeenPath::Type::folder
                                                             : SeenPath::Type::other;
        return seen;
    };
    return lookup;
}

bool readable_unasked(std::string_view path, const PathLookup* local) {
    const std::optional<std::string> plain = normalised(path);
    if (!plain || !allowed(*plain)) return false;
    // The kernel's own files: /proc/net and /proc/mounts are links into the reading process's own
    // folder, which is another process for Quorv than for the shell.
    if (plain->starts_with("/proc/") || local == nullptr) return true;
    const std::optional<SeenPath> seen = (*local)(*plain);
    if (!seen || seen->type == SeenPath::Type::other) return false;
    const std::optional<std::string> target = normalised(seen->target);
    return target && allowed(*target);
}

}  // namespace quorv::mcp

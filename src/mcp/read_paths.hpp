// Where a file reader typed unasked may read: a short allowlist of system locations, placed by where
// a path points, never by a list of secret files. A path is taken apart at its slashes ("//" and
// "/./" read as "/"); a relative path, a "..", a home folder ("~", /home, /root) and anything outside
// the allowlist ask. The allowlist: chosen files and folders of /etc that hold no secret by design
// (names, addresses, accounts without their hashes, the distribution, ssh's settings and public
// host keys, apt's sources, the certificates folder), all of /var/log and /usr/share, and a few
// files of /proc that describe the machine (cpuinfo, meminfo, loadavg, uptime, version, mounts,
// stat, swaps, partitions, diskstats, filesystems, vmstat, net/NAME), never a process's own folder.
//
// In a tab that runs on this machine the path is also looked at: every symbolic link is followed
// and its end must lie in the allowlist too, and must be a plain file or a folder (a FIFO would
// take another program's output, a device the hardware's). The files of /proc are the kernel's
// and are placed by name alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::mcp {

// What this machine's file system says of a path.
struct SeenPath {
    enum class Type { file, folder, other };
    std::string target;  // the path with every symbolic link followed, absolute
    Type type = Type::other;
};

// Looks a path up; none when it cannot be followed to its end (missing, not searchable, a loop).
using PathLookup = std::function<std::optional<SeenPath>(const std::string& path)>;

// The lookup of this machine's own files.
const PathLookup& this_machine_paths();

// Whether a reader may open `path` without asking; `local` looks at the files when the tab runs
// on this machine, none for a remote tab (where only the path's words are known).
bool readable_unasked(std::string_view path, const PathLookup* local);

}  // namespace quorv::mcp

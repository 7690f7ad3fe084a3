// Reading a known_hosts file for the host-key check: a block at a time, line by line, holding one
// line (at most kKnownHostsLineMax bytes) and the entries kept, whatever the file's
// size. A longer line, even one without an end, is passed over without being held and reported as
// a line error. Only a regular file is read: a pipe or a device (/dev/zero) is refused, as it may
// never end. Blocking: the caller runs it where file reads may wait.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ssh/knownhosts/hostfile.hpp"

namespace quorv::ssh::knownhosts {

struct KnownHostsFileRead {
    bool read = false;  // false: the file could not be opened or read (`error` says why)
    std::string error;
    bool utf8 = true;  // false: a line read holds bytes that are not UTF-8
    std::vector<KnownHostEntry> entries;
};

// Each line error, as it is met (none is kept).
using KnownHostsErrorSink = std::function<void(const KnownHostsLineError&)>;

// The entries of the file as parse_known_hosts_text reads its text, or with `names` as
// parse_known_hosts_for_names does; `path` is the entries' source.
KnownHostsFileRead read_known_hosts_file(const std::string& path,
                                         std::optional<std::span<const std::string>> names,
                                         const KnownHostsErrorSink& on_error);

}  // namespace quorv::ssh::knownhosts

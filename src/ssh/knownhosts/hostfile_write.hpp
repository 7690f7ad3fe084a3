// Writing known_hosts text: the line or lines recording a host key (plain or hashed names),
// appending them to a file without damaging its last line, the new text of a file when a host's
// key set is replaced, and replacing a file with such a text. Every change of a file holds an
// exclusive flock(2) on it for its duration, so concurrent appends and rewrites (other
// connections, other processes using flock) lose no line. The file functions block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::knownhosts {

// Fills its argument with random bytes (salts of hashed names).
using RandomSource = std::function<void(std::span<std::uint8_t>)>;
// The system's secure generator.
RandomSource system_random();

struct KeyToRecord {
    std::string key_type;
    Bytes key_blob;
};

// One line for all names (joined with ",", lower-cased), or with `hash` one line per name with a
// fresh salt each; every line ends with LF; empty without names. A blob that parses is written
// with its canonical type name and blob, otherwise as given.
std::string format_known_hosts_lines(std::span<const std::string> names, std::string_view key_type,
                                     ByteView key_blob, bool hash, const RandomSource& random);

// Appends `text` (an LF added when missing; an LF first when the file's last byte is not one)
// in one write under an exclusive lock; creates the file and missing parent folders.
Status append_known_hosts_line(const std::filesystem::path& path, std::string_view text);

// The file's new text when the host (any of `names`) now has exactly `new_keys`: lines of the
// host whose key is not among them are dropped, missing keys are added at the end. The input
// unchanged when nothing had to change.
std::string rewrite_known_hosts(std::string_view text, std::span<const std::string> names,
                                std::span<const KeyToRecord> new_keys, bool hash, const RandomSource& random);

// The names whose bit is not set in `mask` (bit i stands for names[i]).
std::vector<std::string> names_without_key(std::span<const std::string> names, std::uint64_t mask);

// Turns the file's old text into its new text.
using KnownHostsRewrite = std::function<std::string(std::string_view old_text)>;

// Under an exclusive lock on the file: reads it, rewrites its text and, when the text changed,
// writes it through a temporary file "<name>.<hex>" (created new, with the file's mode), keeps
// the previous text as "<name>.old" and renames the temporary file over the file. True when
// replaced, false when unchanged; Errc::not_found when the file does not exist.
Result<bool> replace_known_hosts_file(const std::filesystem::path& path, const KnownHostsRewrite& rewrite);

}  // namespace quorv::ssh::knownhosts

// Command lines of remote archives: packing entries of a folder into an archive and unpacking an
// archive into a new folder beside it, with the archivers the host has, in their listing forms so
// that their output names each entry as it goes. Nothing here runs anything.
//
// Every name passes through `dot_path` ("./" in front, quoted), so a name starting with "-" never
// reaches a program as an option and a name starting with "/" stays inside the folder.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/archive_records.hpp"

namespace quorv::sftp {

using records::ArchiveFormat;

// The programs probed on the host, in this order.
inline constexpr std::array<std::string_view, 13> kArchiveTools{
    "tar", "gzip", "bzip2", "xz", "zstd", "zip", "unzip", "bsdtar", "7z", "7za", "7zz", "python3", "stdbuf"};

enum class ArchiveKind { tar, zip, other };

// The probe command, and the present tools of its output (in output order, only known names).
std::string archive_probe_command();
std::vector<std::string> parse_present_tools(std::string_view output);

// "tar.gz", "tar.bz2", "tar.xz", "tar.zst", "zip".
std::string_view format_label(ArchiveFormat format);
// The "<label>" of "This machine has no tool that can create a <label> archive."
std::string no_create_tool_text(ArchiveFormat format);
inline constexpr std::string_view kNoExtractToolText = "This machine has no tool that can open that archive.";

std::string dot_path(std::string_view name);
std::string in_directory(std::string_view directory, std::string_view command);
std::string with_stdbuf(const std::vector<std::string>& present, std::string_view command);
std::optional<std::string> pick_7zip(const std::vector<std::string>& present);

ArchiveKind archive_kind(std::string_view name);
std::string archive_stem(std::string_view name);
// The name, then <stem>-1<suffix> .. <stem>-20<suffix>.
std::vector<std::string> candidate_names(std::string_view name);
// The same for a file that is kept beside a taken name: its suffix is an archive suffix, else its
// last extension (notes.txt gives notes-1.txt; .bashrc gives .bashrc-1).
std::vector<std::string> file_candidate_names(std::string_view name);
// Prints the first candidate that does not exist in `directory`; prints nothing when all do.
std::string build_free_name_command(std::string_view directory, std::string_view name);
std::string build_free_name_command(std::string_view directory, const std::vector<std::string>& candidates);
// The sentence when every candidate is taken.
std::string all_names_taken_text(std::string_view name);
std::string all_names_taken_text(const std::vector<std::string>& candidates);
// Puts what a run wrote under a free name (`produced`) in the place of `requested`, which the user
// chose to replace. A file is renamed over (a folder of that name is refused, never filled); a
// folder (an extraction's) first moves the old one aside and removes it only once the new one
// stands in its place, so that a failure leaves the old one where it was.
std::string build_replace_command(std::string_view directory, std::string_view produced,
                                  std::string_view requested, bool is_directory);

struct ArchiveCommand {
    std::string command;
    std::string tool;
};
std::optional<ArchiveCommand> build_create_command(const std::vector<std::string>& present,
                                                   ArchiveFormat format, std::string_view directory,
                                                   const std::vector<std::string>& entries,
                                                   std::string_view archive_name);
std::optional<ArchiveCommand> build_extract_command(const std::vector<std::string>& present,
                                                    std::string_view directory, std::string_view archive_name,
                                                    std::string_view destination);

std::optional<std::string> build_file_count_command(std::string_view directory,
                                                    const std::vector<std::string>& entries);
std::optional<std::string> build_entry_count_command(const std::vector<std::string>& present,
                                                     std::string_view directory,
                                                     std::string_view archive_name);
// One unsigned decimal (an optional "+", digits only); nothing for anything else.
std::optional<std::uint64_t> parse_count(std::string_view output);

// "${TMPDIR:-/tmp}"/quorv-archive-<id>.pid, <id> the first 64 letters, digits, "-" and "_" of the
// operation id (the rest dropped), unquoted so that the host expands TMPDIR.
std::string pid_file_path(std::string_view operation_id);
// Writes the running shell's pid to the pid file (made private, never over an existing file),
// runs the command in a shell of its own, removes the pid file when the command ends, and exits
// with the command's status.
std::string wrap_with_pid_file(std::string_view command, std::string_view operation_id);
// Signals the process group named by the pid file (only a regular file of the user's, holding
// digits only), removes the pid file and the produced output, all inside `directory`.
std::string build_cancel_command(std::string_view directory, std::string_view produced, bool is_directory,
                                 std::string_view operation_id);

}  // namespace quorv::sftp

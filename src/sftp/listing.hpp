// Directory listings of a remote host: the entry record, the one command line that lists a
// folder, and the parsers of its two output forms.
//
// Where GNU find is present the folder is listed by `find -printf` with NUL-separated records, a
// form every file name survives (blanks, line feeds, " -> "). Elsewhere (busybox, BSD) the
// listing falls back to `ls -lA`: with the seconds-since-epoch time style when that `ls` takes it,
// else its classic long form; which one is decided once before listing, so no entry is listed
// twice. The `find` form gives the mode without the mark `ls` appends for ACLs or security
// contexts.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "ssh/base/live.hpp"

namespace quorv::sftp {

struct FileEntry {
    std::string name;          // the name in its folder; for a link the link's own name (as UTF-8)
    std::string path;          // the listed folder with one "/" after it, then the name (as UTF-8)
    bool isDirectory = false;  // a folder (a link to a folder is not)
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // seconds since the epoch; 0 when unknown
    std::string permissions;     // the type letter and the nine permission letters, as listed
    // The exact bytes of `name` and `path`: a name that is not UTF-8 is shown with replacement
    // characters, and two such names may look alike, so operations act on these.
    std::vector<std::uint8_t> nameBytes;
    std::vector<std::uint8_t> pathBytes;
};
BOOST_DESCRIBE_STRUCT(FileEntry, (),
                      (name, path, isDirectory, size, modified, permissions, nameBytes, pathBytes))

// The folder path with one "/" after it ("/" for the empty path).
std::string listing_base(std::string_view folder);

// The lines of `ls -lA` (with or without --time-style=+%s) under `folder`: the header line, lines
// that are not entries, "." and ".." are skipped; a name is cut at " -> "; a name holding "/" is
// no entry of a folder and is skipped; sorted.
std::vector<FileEntry> parse_ls_listing(std::string_view output, std::string_view folder);

// The NUL-terminated records "<mode> <size> <seconds>[.<fraction>] <name>" of the find form; as
// above, ".", ".." and names holding "/" are skipped.
std::vector<FileEntry> parse_find_listing(std::string_view output, std::string_view folder);

// One line of `ls -lA` / one NUL-less record of the find form as an entry of the folder whose
// listing_base is `base`; none for a line or record that is no entry (as the parsers above skip).
std::optional<FileEntry> ls_line_entry(std::string_view line, std::string_view base);
std::optional<FileEntry> find_record_entry(std::string_view record, std::string_view base);

// Folders first, then by the lower-case names compared as bytes; equal keys keep their order.
void sort_listing(std::vector<FileEntry>& entries);

// The command line that lists `folder`: it fails (with the words "No such file or directory",
// "Permission denied" or "Not a directory" on standard error) for a folder that is missing,
// unreadable or not a folder; otherwise its output starts with a line naming the form that
// follows ("find", "ls-epoch" or "ls").
std::string list_command(std::string_view folder);

// The entries of the folder's listing output (as the list command writes it).
Result<std::vector<FileEntry>> parse_listing_output(std::string_view output, std::string_view folder);

// Lists `folder` on the host of `handle`. Fails with PathNotFound or PermissionDenied naming the
// folder, with Parse holding the remote words otherwise, and with Ssh when no channel opens.
boost::asio::awaitable<Result<std::vector<FileEntry>>> list_dir(std::shared_ptr<ssh::SharedConnection> handle,
                                                                std::string folder);

}  // namespace quorv::sftp

namespace quorv::records {
template <>
struct record_traits<sftp::FileEntry> {
    static constexpr std::string_view name = "FileEntry";
};
}  // namespace quorv::records

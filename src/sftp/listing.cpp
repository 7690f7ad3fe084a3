/*
 * Turns a folder path into a shell script that lists it, and the script's output into sorted
 * entries. list_dir runs the script and gives the output to parse_listing_output, which reads the
 * form name on the first line and picks the parser. Both parsers cut the rest into records, let a
 * function for one record accept or skip it, and sort at the end. A record that is no entry is
 * skipped without failing the listing, whereas a missing or unknown form line is an error.
 */
#include "sftp/listing.hpp"

#include <algorithm>
#include <charconv>

#include "sftp/errors.hpp"
#include "sftp/remote_run.hpp"
#include "ssh/base/shell_quote.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::sftp {

namespace {

// An unsigned decimal number that fits in 64 bits: one leading "+" at most, digits only.
std::optional<std::uint64_t> unsigned_number(std::string_view s) {
    // std::from_chars takes no plus sign itself, so one is removed here; a second one, or a minus,
    // then fails the parse.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end check refuses text such as "12K", where the digits parse but something follows; a
    // value past 64 bits sets the error code.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The fields of `line`, split at runs of Unicode white space.
std::vector<std::string_view> fields_of(std::string_view line) {
    // The fields are views into the line, so the line's bytes must outlive them. While no field is
    // open, start is npos.
    std::vector<std::string_view> fields;
    std::size_t start = std::string_view::npos;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto cp = text::code_point_at(line, pos);
        const bool blank = text::is_white_space(cp.value);
        if (blank && start != std::string_view::npos) {
            fields.push_back(line.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!blank && start == std::string_view::npos) {
            start = pos;
        }
        pos += cp.length;
    }
    if (start != std::string_view::npos) fields.push_back(line.substr(start));
    return fields;
}

// Puts a name back together that fields_of split at its blanks: the fields "my" and "file" give
// "my file".
std::string joined(const std::vector<std::string_view>& fields, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < fields.size(); ++i) {
        if (i > from) out += ' ';
        out += fields[i];
    }
    return out;
}

// The first letter of a mode: folder, regular file, link, character device, block device, pipe or
// socket. A line that starts with another letter is not taken as an entry.
constexpr std::string_view kTypeLetters = "d-lcbps";

FileEntry make_entry(std::string_view base, std::string name, std::string_view mode, std::uint64_t size,
                     std::uint64_t modified) {
    FileEntry e;
    // The path is joined as bytes and decoded afterwards, so the byte arrays keep exactly what the
    // host sent even where the text gets replacement characters.
    const std::string path = std::string(base) + name;
    e.nameBytes.assign(name.begin(), name.end());
    e.pathBytes.assign(path.begin(), path.end());
    e.path = text::decode_utf8_lossy(path);
    e.name = text::decode_utf8_lossy(name);
    // front() needs a mode that is not empty; both callers make sure of that before they come
    // here.
    e.isDirectory = mode.front() == 'd';
    e.size = size;
    e.modified = modified;
    e.permissions = std::string(mode);
    return e;
}

// A name an entry of one folder can have: not empty, not "." or "..", and without "/". A listing
// that shows anything else (a hostile host can print any bytes) is not passed on, so that no later
// step takes a path such as "../../x" for a name.
bool entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The seconds of "<seconds>[.<fraction>]"; none for anything else (a negative time, for one).
std::optional<std::uint64_t> whole_seconds(std::string_view s) {
    // "1700000000.25" gives 1700000000, and "12." gives 12 because an empty fraction passes.
    // "-3.5" gives none, since the part before the dot is no unsigned number.
    const auto dot = s.find('.');
    if (dot != std::string_view::npos) {
        const auto fraction = s.substr(dot + 1);
        if (!std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        s = s.substr(0, dot);
    }
    return unsigned_number(s);
}

}  // namespace

std::string listing_base(std::string_view folder) {
    // list_command also takes the empty path as the root, so the paths built here match the folder
    // that was listed.
    if (folder.empty()) return "/";
    std::string base(folder);
    if (base.back() != '/') base += '/';
    return base;
}

void sort_listing(std::vector<FileEntry>& entries) {
    // Lower-case keys are made once for each entry, not at each comparison. The sort then orders
    // indices, and the entries are moved only once, after it.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(text::lower_case(entries[i].name), i);
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // With the files "B" and "a" and the folder "z", the order becomes z, a, B. The stable sort
    // leaves "A" and "a" as they came.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (entries[a].isDirectory != entries[b].isDirectory) return entries[a].isDirectory;
        return keys[a].first < keys[b].first;
    });
    std::vector<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (auto i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

std::optional<FileEntry> ls_line_entry(std::string_view line, std::string_view base) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.empty() || line.starts_with("total")) return std::nullopt;
    auto fields = fields_of(line);
    // A device shows "major, minor" where a file shows its size: the pair is no size and the
    // minor number no time.
    if (fields.size() >= 8 && fields[4].size() > 1 && fields[4].back() == ',') {
        // In "brw-rw---- 1 root disk 8, 0 Jan 5 10:30 sda" the field after "8," is a number and
        // would be read as the time. Dropping it puts "Jan" back at index 5 and the name at index
        // 8; the "-" makes the size 0.
        fields[4] = "-";
        fields.erase(fields.begin() + 5);
    }
    // Seven is the shortest line in the epoch form: mode, links, owner, group, size, seconds and a
    // name of one word.
    if (fields.size() < 7) return std::nullopt;
    if (kTypeLetters.find(fields[0].front()) == std::string_view::npos) return std::nullopt;
    const std::uint64_t size = unsigned_number(fields[4]).value_or(0);
    std::uint64_t modified = 0;
    std::string name;
    // Field 5 tells the two ls forms apart without the form line: it is a number in the epoch form
    // and a month name in the classic one. "-rw-r--r-- 1 root root 12 1700000000 my file"
    // therefore has its name from index 6.
    if (auto seconds = unsigned_number(fields[5])) {
        modified = *seconds;
        name = joined(fields, 6);
    } else {
        // The classic form takes month, day and time or year, so the name starts at index 8. With
        // eight fields or fewer, as when the date is "2024-01-05 10:30", the last field is the
        // name. The modified time stays 0 in both cases.
        name = fields.size() <= 8 ? std::string(fields.back()) : joined(fields, 8);
    }
    if (auto arrow = name.find(" -> "); arrow != std::string::npos) name.resize(arrow);
    if (!entry_name(name)) return std::nullopt;
    return make_entry(base, std::move(name), fields[0], size, modified);
}

std::optional<FileEntry> find_record_entry(std::string_view record, std::string_view base) {
    // "<mode> <size> <time> <name>": the name is the rest, whatever it holds.
    std::string_view parts[3];
    for (auto& part : parts) {
        // One blank is consumed after each part, so a name that begins with a blank keeps it.
        const auto blank = record.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        part = record.substr(0, blank);
        record.remove_prefix(blank + 1);
    }
    if (parts[0].empty() || kTypeLetters.find(parts[0].front()) == std::string_view::npos)
        return std::nullopt;
    if (!entry_name(record)) return std::nullopt;
    return make_entry(base, std::string(record), parts[0], unsigned_number(parts[1]).value_or(0),
                      whole_seconds(parts[2]).value_or(0));
}

std::vector<FileEntry> parse_ls_listing(std::string_view output, std::string_view folder) {
    const std::string base = listing_base(folder);
    std::vector<FileEntry> entries;
    std::size_t pos = 0;
    // The test lets pos equal the size, so a last line without a line feed is read too. After a
    // final line feed this gives one empty line, which is skipped.
    while (pos <= output.size()) {
        auto end = output.find('\n', pos);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(pos, end - pos);
        pos = end + 1;
        if (auto entry = ls_line_entry(line, base)) entries.push_back(std::move(*entry));
    }
    sort_listing(entries);
    return entries;
}

std::vector<FileEntry> parse_find_listing(std::string_view output, std::string_view folder) {
    const std::string base = listing_base(folder);
    std::vector<FileEntry> entries;
    std::size_t pos = 0;
    for (;;) {
        const auto end = output.find('\0', pos);
        if (end == std::string_view::npos) break;  // a record without its end is not taken
        const std::string_view record = output.substr(pos, end - pos);
        pos = end + 1;
        if (auto entry = find_record_entry(record, base)) entries.push_back(std::move(*entry));
    }
    sort_listing(entries);
    return entries;
}

std::string list_command(std::string_view folder) {
    // Checks first, so that a folder that cannot be listed is a failure with the words the
    // outcome check knows; then GNU find where it is, else the `ls` that this host has.
    std::string c = "p=" + ssh::shell_single_quote(folder) + "\n";
    // A relative path gets "./" in front so that one starting with "-" is not read as an option,
    // and the slash added at the end makes a link to a folder list the folder's contents. The find
    // probe prints nothing and only shows whether -printf is known. Once the checks have passed
    // the script exits 0 whatever find or ls returns, so an entry that vanishes meanwhile does not
    // fail the whole listing.
    c += R"(case $p in '') p=/ ;; /*) ;; *) p=./$p ;; esac
if [ ! -d "$p" ]; then
  if [ -e "$p" ] || [ -L "$p" ]; then echo 'Not a directory' >&2; else echo 'No such file or directory' >&2; fi
  exit 1
fi
if [ ! -r "$p" ] || [ ! -x "$p" ]; then echo 'Permission denied' >&2; exit 1; fi
case $p in */) ;; *) p=$p/ ;; esac
if find "$p" -maxdepth 0 -printf '' >/dev/null 2>&1; then
  echo find; find "$p" -mindepth 1 -maxdepth 1 -printf '%M %s %T@ %f\0' 2>/dev/null; exit 0
fi
if ls -ld --time-style=+%s "$p" >/dev/null 2>&1; then
  echo ls-epoch; ls -lA --time-style=+%s "$p" 2>/dev/null
else
  echo ls; ls -lA "$p" 2>/dev/null
fi
exit 0)";
    return c;
}

Result<std::vector<FileEntry>> parse_listing_output(std::string_view output, std::string_view folder) {
    const auto newline = output.find('\n');
    // Even an empty folder produces the form line, so output without a line feed is no empty
    // listing.
    if (newline == std::string_view::npos) return parse_error("The folder listing came back incomplete");
    const std::string_view form = output.substr(0, newline);
    const std::string_view rest = output.substr(newline + 1);
    if (form == "find") return parse_find_listing(rest, folder);
    if (form == "ls-epoch" || form == "ls") return parse_ls_listing(rest, folder);
    return parse_error("The folder listing came back in an unknown form");
}

boost::asio::awaitable<Result<std::vector<FileEntry>>> list_dir(std::shared_ptr<ssh::SharedConnection> handle,
                                                                std::string folder) {
    std::string command = list_command(folder);
    // The folder is copied here, not moved, because the parser needs it after the run to build the
    // paths.
    FailureWords words{folder, {}};
    auto output =
        co_await run_checked(std::move(handle), std::move(command), std::move(words), kBrowseLimits);
    if (!output) co_return std::move(output).error();
    co_return parse_listing_output(*output, folder);
}

}  // namespace quorv::sftp

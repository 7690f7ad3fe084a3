/*
 * Finds log files inside a container and prepares them to be followed and shown in groups. The
 * scan script prints one tagged line per file; read_log_file_scan looks for signs of a failed exec
 * in that output and only then hands it to parse_log_file_listing, which merges, sorts and caps
 * the entries. check_file_paths vets paths given by a user, and tail_command builds the command
 * that follows a list of paths. group_rotated_files relies on rotated_base to fold old files under
 * the file they came from. The functions share only constants, so none depends on an earlier call.
 */
#include "container/log_files.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace quorv::container {

// Both commands print a tag, size, time and path parted by single spaces, the layout
// parse_log_file_listing splits, so the stat formats and the parser must change together. The lone
// newline between the pieces ends the first command; without it "200" and "for" would run into one
// word. stat -L gives the size and time of a link's target, while %n still prints the link's own
// path. The head limits count printed lines, so a file held open by several descriptors uses up
// several of the 200.
const std::string_view kLogFileScanScript =
    R"sh(for p in /proc/[0-9]*/fd/*; do t=$(readlink "$p" 2>/dev/null) || continue; case "$t" in )sh"
    R"sh(/dev/*|/proc/*|/sys/*|socket:*|pipe:*|anon_inode:*|*' (deleted)') continue;; esac; [ -f "$t" ] )sh"
    R"sh(&& stat -c 'o %s %Y %n' "$t" 2>/dev/null; done | head -n 200)sh"
    "\n"
    R"sh(for d in /logs /log /var/log /app/log /app/logs /opt /srv /data/log /data/logs /home /tmp; do )sh"
    R"sh([ -d "$d" ] || continue; find "$d" -maxdepth 3 -type f \( -name '*.log' -o -name '*.log.*' -o )sh"
    R"sh(-name '*.INFO' -o -name '*.WARN*' -o -name '*.ERROR' -o -name '*.FATAL' -o -name '*.out' -o )sh"
    R"sh(-name '*.err' \) -exec stat -c 'f %s %Y %n' {} + 2>/dev/null; find "$d" -maxdepth 3 -type l \( )sh"
    R"sh(-name '*.log' -o -name '*.INFO' -o -name '*.WARN*' -o -name '*.ERROR' -o -name '*.FATAL' \) )sh"
    R"sh(-exec stat -L -c 'l %s %Y %n' {} + 2>/dev/null; done | head -n 400)sh";

namespace {

constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::string_view kNotRunningAdvice =
    "The container is not running, so its files cannot be listed. Type a file's path to read it as it was "
    "left.";
constexpr std::string_view kNoShellAdvice =
    "This image has no shell, so Quorv cannot list its files. Type the file's path instead.";

// A control character of C0, DEL or C1 (as its two-byte UTF-8 form) anywhere in `path`.
bool holds_control(std::string_view path) {
    // The byte 0xC2 leads U+0080 to U+00BF, and only a second byte of 0x80 to 0x9F makes a C1
    // control: C2 85 is found, while C2 A0, a no-break space, passes.
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < path.size()) {
            const auto next = static_cast<unsigned char>(path[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The whole of `text` as a decimal, with an optional leading "+" (a "-" only for a signed type).
template <class T>
bool read_number(std::string_view text, T& out) {
    // from_chars takes no leading "+", so it is dropped here. A "-" right after it is refused, or
    // "+-5" would be read as -5 for a signed type.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    // from_chars stops at the first character it cannot use, so "12x" is refused by the end check,
    // and a value too large for T by the error code.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Empty text counts as no digits, so callers need no check of their own. The lambda takes unsigned
// char because isdigit is undefined for negative values.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Whether `text` is a time after a date: a separator ("-", "_", "T" or ".") and HHMM or HHMMSS, or
// HH:MM / HH-MM, optionally :SS / -SS.
bool is_time_suffix(std::string_view text) {
    if (text.size() < 2 || (text[0] != '-' && text[0] != '_' && text[0] != 'T' && text[0] != '.'))
        return false;
    text.remove_prefix(1);
    if (all_digits(text)) return text.size() == 4 || text.size() == 6;
    // HH?MM or HH?MM?SS with ":" or "-" between the fields.
    if (text.size() != 5 && text.size() != 8) return false;
    // Positions 2 and 5 hold the separators, as in "15:30:00". Only the shape is tested, not the
    // range of the hours or minutes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool separator = i % 3 == 2;
        const auto c = static_cast<unsigned char>(text[i]);
        if (separator ? (c != ':' && c != '-') : !std::isdigit(c)) return false;
    }
    return true;
}

// Whether `text` (what follows the "." or "-") is a rotation mark: a number of 1 to 6 digits, an
// 8-digit date or a YYYY-MM-DD date, a date optionally followed by a time.
bool is_rotation_mark(std::string_view text) {
    // Seven digits are neither a counter nor a date: they miss this limit and the 8-character
    // minimum below. "20240131-1530" leaves "-1530" for is_time_suffix, while "123456789" leaves
    // "9", which fails there.
    if (all_digits(text) && text.size() <= 6) return true;
    std::string_view rest;
    if (text.size() >= 8 && all_digits(text.substr(0, 8))) {
        rest = text.substr(8);
    } else if (text.size() >= 10 && all_digits(text.substr(0, 4)) && text[4] == '-' &&
               all_digits(text.substr(5, 2)) && text[7] == '-' && all_digits(text.substr(8, 2))) {
        rest = text.substr(10);
    } else {
        return false;
    }
    return rest.empty() || is_time_suffix(rest);
}

bool newer_first(const records::LogFileEntry& a, const records::LogFileEntry& b) {
    // The path breaks ties, so entries of equal time get one fixed order even though std::sort is
    // not stable.
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path < b.path;
}

}  // namespace

Result<std::vector<std::string>> check_file_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> accepted;
    std::set<std::string, std::less<>> seen;
    // The first bad path fails the whole list; nothing is returned in part.
    for (const std::string& given : paths) {
        const std::string_view path = text::trim_white_space(given);
        if (path.empty()) continue;
        if (path.front() != '/') {
            return make_error(
                Errc::invalid_argument,
                fmt::format("{}: give the full path inside the container, starting with /", path));
        }
        if (path.size() > kMaxPathBytes || holds_control(path)) {
            return make_error(Errc::invalid_argument, "That path cannot be a file name");
        }
        // Repeats are found after trimming, so " /a.log" and "/a.log" count once. The limit on the
        // number of files is checked after the loop and so counts distinct paths only.
        if (seen.insert(std::string(path)).second) accepted.emplace_back(path);
    }
    if (accepted.empty()) return make_error(Errc::invalid_argument, "Choose at least one file");
    if (accepted.size() > kMaxFollowedFiles) {
        return make_error(Errc::invalid_argument,
                          fmt::format("Follow at most {} files at once", kMaxFollowedFiles));
    }
    return accepted;
}

ExecFailure classify_exec_error(std::string_view text) {
    // The phrases below are compared with a lower-cased copy, so a new phrase must be written in
    // lower case to match at all.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Podman 4.3 refuses an exec on a stopped or paused container with only "can only create exec
    // sessions on running containers: container state improper".
    if (contains(lower, "is not running") || contains(lower, "is paused") ||
        contains(lower, "container not running") ||
        contains(lower, "can only create exec sessions on running containers")) {
        return ExecFailure::not_running;
    }
    if (contains(lower, "executable file not found")) return ExecFailure::missing_executable;
    // A command that merely fails to open a file prints the same words, so the text must also
    // mention exec before the executable is taken to be missing.
    if (contains(lower, "no such file or directory") && contains(lower, "exec")) {
        return ExecFailure::missing_executable;
    }
    return ExecFailure::other;
}

std::string log_file_scan_refusal(std::string_view error) {
    // Only a container that is not running gets advice here; a missing executable keeps the
    // engine's own text, unlike in read_log_file_scan.
    if (classify_exec_error(error) == ExecFailure::not_running) return std::string(kNotRunningAdvice);
    return std::string(error);
}

Result<std::vector<records::LogFileEntry>> read_log_file_scan(std::string_view output,
                                                              std::optional<std::int64_t> exit_code) {
    switch (classify_exec_error(output)) {
        case ExecFailure::not_running:
            return make_error(Errc::unavailable, std::string(kNotRunningAdvice));
        case ExecFailure::missing_executable:
            return make_error(Errc::unavailable, std::string(kNoShellAdvice));
        case ExecFailure::other:
            break;
    }
    // Shells use 126 for a command that cannot be run and 127 for one not found. An absent exit
    // code equals neither, so the output is then parsed as a listing.
    if (exit_code == 126 || exit_code == 127)
        return make_error(Errc::unavailable, std::string(kNoShellAdvice));
    return parse_log_file_listing(output);
}

// Lines that do not fit the layout are skipped, not reported, so a stray message costs only its
// own line. `index` holds positions in `entries`; they stay right because entries are only
// appended until the sort, after which the index is no longer used.
std::vector<records::LogFileEntry> parse_log_file_listing(std::string_view output) {
    std::vector<records::LogFileEntry> entries;
    std::unordered_map<std::string, std::size_t> index;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // npos + 1 wraps to 0, so without this case a last line with no newline would be read
        // again for ever.
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string_view fields[4];
        std::size_t count = 0;
        // Only the first three spaces split the line, so "f 120 1700000000 /logs/my app.log" keeps
        // the path "/logs/my app.log" whole.
        while (count < 3) {
            const std::size_t space = line.find(' ');
            if (space == std::string_view::npos) break;
            fields[count++] = line.substr(0, space);
            line.remove_prefix(space + 1);
        }
        if (count < 3) continue;
        fields[3] = line;
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        if (!read_number(fields[1], size) || !read_number(fields[2], modified)) continue;
        if (fields[3].empty() || fields[3].front() != '/') continue;
        const bool open = fields[0] == "o";
        const bool link = fields[0] == "l";
        std::string path(fields[3]);
        // The first line for a path sets its size and time: "o 10 5 /a" followed by "f 12 6 /a"
        // leaves one open entry of size 10 and time 5.
        if (const auto found = index.find(path); found != index.end()) {
            auto& entry = entries[found->second];
            entry.open = entry.open || open;
            entry.link = entry.link || link;
            continue;
        }
        // The index takes its copy of the path, and the position the entry is about to get, before
        // the path is moved away.
        index.emplace(path, entries.size());
        entries.push_back({std::move(path), size, modified, open, link});
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.open != b.open) return a.open;
        return newer_first(a, b);
    });
    // Cutting after the sort means that files not held open go before open ones, the oldest of
    // them first.
    if (entries.size() > kMaxListedLogFiles) entries.resize(kMaxListedLogFiles);
    return entries;
}

// "-F" follows names instead of descriptors, so tail goes on with the new file after a rotation.
// "--" ends the options, so a path starting with "-" would still be taken as a file.
std::vector<std::string> tail_command(std::uint32_t lines, const std::vector<std::string>& paths) {
    std::vector<std::string> words{"tail", "-n", std::to_string(lines), "-F", "--"};
    words.insert(words.end(), paths.begin(), paths.end());
    return words;
}

std::string resolve_link_target(std::string_view file_path, std::string_view target) {
    if (!target.empty() && target.front() == '/') return std::string(target);
    // "/var/log/a.log" with target "b.log" gives "/var/log/b.log"; for "/a.log" the folder part is
    // empty and the added slash gives "/b.log". Parts such as ".." are kept as written.
    const std::size_t slash = file_path.rfind('/');
    std::string resolved(slash == std::string_view::npos ? std::string_view{} : file_path.substr(0, slash));
    resolved += '/';
    resolved += target;
    return resolved;
}

std::string rotated_base(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // Only the file name is searched, so the dated folder in "/logs-2024-01-31/app.log" yields no
    // base.
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view stem = path;
    for (const std::string_view ext : {".gz", ".zst", ".bz2", ".xz"}) {
        if (stem.size() > ext.size() && stem.ends_with(ext)) {
            stem.remove_suffix(ext.size());
            break;
        }
    }
    // Try each "." or "-" of the name, leftmost first, so the whole suffix is taken as the mark.
    for (std::size_t at = name_start + 1; at < stem.size(); ++at) {
        // For "app.log-2024-01-31.gz" the ".gz" is already gone, "log-2024-01-31" fails and
        // "2024-01-31" matches, giving "app.log". Going from the right would stop at "31" and give
        // "app.log-2024-01".
        if (stem[at] != '.' && stem[at] != '-') continue;
        if (is_rotation_mark(stem.substr(at + 1))) return std::string(stem.substr(0, at));
    }
    return {};
}

std::vector<LogFileGroup> group_rotated_files(const std::vector<records::LogFileEntry>& files) {
    std::set<std::string_view> listed;
    std::vector<std::string> base_of(files.size());
    std::map<std::string, std::size_t, std::less<>> rotated_count;
    // All bases are counted before any file is placed, so a rotated file listed ahead of its base
    // or its siblings is still grouped.
    for (std::size_t i = 0; i < files.size(); ++i) {
        listed.insert(files[i].path);
        base_of[i] = rotated_base(files[i].path);
        if (!base_of[i].empty()) ++rotated_count[base_of[i]];
    }
    // Each file goes under its base when that base forms a group, else stands on its own.
    std::vector<LogFileGroup> groups;
    std::vector<std::string> group_key;
    std::map<std::string, std::size_t, std::less<>> group_at;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& base = base_of[i];
        const bool grouped = !base.empty() && (rotated_count[base] >= 2 || listed.contains(base));
        // The base file's own path equals the key of its rotated files, so "/l/app.log" and
        // "/l/app.log.1" meet in one group. A lone "/l/app.log.1" is keyed by its own path.
        const std::string& key = grouped ? base : files[i].path;
        // groups.size() is the position a new group will get; for a known key, emplace changes
        // nothing and `found` gives the earlier position.
        const auto [found, added] = group_at.emplace(key, groups.size());
        if (added) {
            groups.emplace_back();
            group_key.push_back(key);
        }
        groups[found->second].older.push_back(files[i]);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto& members = groups[g].older;
        std::sort(members.begin(), members.end(), newer_first);
        auto head = std::find_if(members.begin(), members.end(),
                                 [&](const records::LogFileEntry& e) { return e.path == group_key[g]; });
        // A group is created together with its first member, so begin() is valid here, and after
        // the sort it is the newest.
        if (head == members.end()) head = members.begin();
        groups[g].head = *head;
        // The head is copied out before the erase, which shifts the later members over its place.
        members.erase(head);
    }
    return groups;
}

}  // namespace quorv::container

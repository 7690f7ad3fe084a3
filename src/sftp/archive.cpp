/*
 * Builds shell command strings for packing, unpacking, naming, replacing and cancelling archives
 * on a host, and parses what some of them print. The probe's output becomes the `present` list,
 * and the builders choose an archiver from it; an empty result means no choice fits. Names are
 * quoted as they enter a command, so each helper takes raw names but returns shell text that must
 * not be quoted again. A run is tied to its cancellation only by the operation id, from which both
 * derive the same pid file path. No state is kept between calls.
 */
#include "sftp/archive.hpp"

#include <algorithm>

#include "sftp/transfer_text.hpp"
#include "ssh/base/shell_quote.hpp"

namespace quorv::sftp {

using ssh::shell_single_quote;

namespace {

// With `python3 -c`, argv[1] is the archive and the rest are the entries. Folders are walked
// because `ZipFile.write` on a folder does not add its contents. Each name is flushed at once,
// since Python would otherwise hold its output back when writing to a pipe. `close` writes the
// zip's central directory, without which the archive is unreadable.
constexpr std::string_view kZipWriter =
    "import sys,zipfile,os\n"
    "z=zipfile.ZipFile(sys.argv[1],\"w\",zipfile.ZIP_DEFLATED)\n"
    "for a in sys.argv[2:]:\n"
    "    if os.path.isdir(a):\n"
    "        for r,_,fs in os.walk(a):\n"
    "            for f in fs:\n"
    "                p=os.path.join(r,f)\n"
    "                z.write(p)\n"
    "                print(p,flush=True)\n"
    "    else:\n"
    "        z.write(a)\n"
    "        print(a,flush=True)\n"
    "z.close()\n";

// argv[1] is the archive and argv[2] the destination folder. The name is printed after its
// extraction, so a printed line means that entry is done.
constexpr std::string_view kZipReader =
    "import sys,zipfile\n"
    "z=zipfile.ZipFile(sys.argv[1])\n"
    "for n in z.namelist():\n"
    "    z.extract(n,sys.argv[2])\n"
    "    print(n,flush=True)\n"
    "z.close()\n";

// Longest first, so that ".tar.gz" wins over a shorter match.
constexpr std::array<std::pair<std::string_view, ArchiveKind>, 10> kSuffixes{{
    {".tar.bz2", ArchiveKind::tar},
    {".tar.zst", ArchiveKind::tar},
    {".tar.gz", ArchiveKind::tar},
    {".tar.xz", ArchiveKind::tar},
    {".tbz2", ArchiveKind::tar},
    {".tzst", ArchiveKind::tar},
    {".tgz", ArchiveKind::tar},
    {".txz", ArchiveKind::tar},
    {".tar", ArchiveKind::tar},
    {".zip", ArchiveKind::zip},
}};

// Folds only ASCII letters and so does not depend on the locale: "BACKUP.ZIP" matches ".zip",
// while other bytes must be equal as they are.
bool ends_with_ignoring_case(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const auto tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

// The suffix's length and kind, when the name has one.
std::optional<std::pair<std::size_t, ArchiveKind>> suffix_of(std::string_view name) {
    // The shortest suffixes, such as ".zip" and ".tgz", have four characters. A name that is
    // nothing but a suffix still matches and has an empty stem.
    if (name.size() < 4) return std::nullopt;
    for (const auto& [suffix, kind] : kSuffixes) {
        if (ends_with_ignoring_case(name, suffix)) return std::pair{suffix.size(), kind};
    }
    return std::nullopt;
}

bool has(const std::vector<std::string>& present, std::string_view tool) {
    return std::find(present.begin(), present.end(), tool) != present.end();
}

// Plain tar is preferred; bsdtar stands in because it accepts the options that the tar branches
// pass.
std::optional<std::string> tar_program(const std::vector<std::string>& present) {
    if (has(present, "tar")) return "tar";
    if (has(present, "bsdtar")) return "bsdtar";
    return std::nullopt;
}

// The archive's label, the program that must be present to compress it, and the option that makes
// tar use that compression.
struct FormatRow {
    std::string_view label;
    std::string_view compressor;
    std::string_view flag;
};

FormatRow row(ArchiveFormat format) {
    switch (format) {
        case ArchiveFormat::tarGz:
            return {"tar.gz", "gzip", "-z"};
        case ArchiveFormat::tarBz2:
            return {"tar.bz2", "bzip2", "-j"};
        case ArchiveFormat::tarXz:
            return {"tar.xz", "xz", "-J"};
        case ArchiveFormat::tarZst:
            return {"tar.zst", "zstd", "--zstd"};
        case ArchiveFormat::zip:
            break;
    }
    // Zip has a label only. Its empty compressor and flag are not meant for a tar command, so
    // `build_create_command` handles zip apart from the tar formats.
    return {"zip", "", ""};
}

// Joins the entries as separate shell words, each quoted on its own; the spaces between them must
// stay outside the quotes.
std::string joined_entries(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty()) out += ' ';
        out += dot_path(e);
    }
    return out;
}

// Only these characters of an operation id reach the pid file's name.
std::string sanitized_id(std::string_view id) {
    std::string out;
    for (char c : id) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        // Characters past the 64th kept one are dropped without an error. For example, "op:12/a"
        // becomes "op12a", so ids must differ in the characters that are kept, or two runs would
        // share a pid file.
        if (keep && out.size() < 64) out.push_back(c);
    }
    return out;
}

}  // namespace

std::string archive_probe_command() {
    std::string names;
    for (auto t : kArchiveTools) {
        if (!names.empty()) names += ' ';
        names += t;
    }
    // The loop's exit status is that of its last test, so it is nonzero when the last tool is
    // absent even if others were found. The printed names are the result, not the status.
    return "for c in " + names + "; do command -v \"$c\" >/dev/null 2>&1 && printf '%s\\n' \"$c\"; done";
}

std::vector<std::string> parse_present_tools(std::string_view output) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The last line needs no newline: `end` then becomes the output's size and `start` moves one
    // past it, which ends the loop. Empty output gives one empty line, which matches no tool.
    while (start <= output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string line = trimmed(output.substr(start, end - start));
        if (std::find(kArchiveTools.begin(), kArchiveTools.end(), line) != kArchiveTools.end())
            out.push_back(line);
        start = end + 1;
    }
    return out;
}

std::string_view format_label(ArchiveFormat format) {
    return row(format).label;
}

std::string no_create_tool_text(ArchiveFormat format) {
    return "This machine has no tool that can create a " + std::string(format_label(format)) + " archive.";
}

// Leading "./" pairs are removed first so that "a", "./a" and "././a" all give the same word,
// './a'.
std::string dot_path(std::string_view name) {
    while (name.substr(0, 2) == "./") name.remove_prefix(2);
    return shell_single_quote("./" + std::string(name));
}

// `command` is inserted as shell text, so its names must already be quoted. The `--` keeps a
// directory that starts with "-" from being read as an option of cd.
std::string in_directory(std::string_view directory, std::string_view command) {
    return "cd -- " + shell_single_quote(directory) + " && " + std::string(command);
}

// C programs usually buffer whole blocks when writing to a pipe, which would deliver the entry
// names in bursts; stdbuf asks for line buffering. It applies to the single program that follows
// it, so anything like a leading mkdir has to be put in front of this result.
std::string with_stdbuf(const std::vector<std::string>& present, std::string_view command) {
    if (has(present, "stdbuf")) return "stdbuf -oL -eL " + std::string(command);
    return std::string(command);
}

std::optional<std::string> pick_7zip(const std::vector<std::string>& present) {
    for (std::string_view t : {"7zz", "7z", "7za"}) {
        if (has(present, t)) return std::string(t);
    }
    return std::nullopt;
}

ArchiveKind archive_kind(std::string_view name) {
    const auto s = suffix_of(name);
    return s ? s->second : ArchiveKind::other;
}

std::string archive_stem(std::string_view name) {
    const auto s = suffix_of(name);
    return std::string(s ? name.substr(0, name.size() - s->first) : name);
}

namespace {

// `cut` is where the number goes and may equal the name's length, which leaves the suffix empty.
// The result has 21 names, the unchanged one first: "a.tar.gz" cut at 1 gives "a.tar.gz",
// "a-1.tar.gz" and so on to "a-20.tar.gz".
std::vector<std::string> candidates_cut_at(std::string_view name, std::size_t cut) {
    const std::string stem(name.substr(0, cut));
    const std::string suffix(name.substr(cut));
    std::vector<std::string> out{std::string(name)};
    for (int i = 1; i <= 20; ++i)
        out.push_back(std::string(stem).append("-").append(std::to_string(i)).append(suffix));
    return out;
}

}  // namespace

// Only archive suffixes are split off, so a name like "v1.2" becomes "v1.2-1";
// `file_candidate_names` would give "v1-1.2".
std::vector<std::string> candidate_names(std::string_view name) {
    const auto s = suffix_of(name);
    return candidates_cut_at(name, s ? name.size() - s->first : name.size());
}

std::vector<std::string> file_candidate_names(std::string_view name) {
    // The archive suffix is tried before the last dot, because cutting "a.tar.gz" at its last dot
    // would give "a.tar-1.gz".
    if (const auto s = suffix_of(name)) return candidates_cut_at(name, name.size() - s->first);
    const auto dot = name.rfind('.');
    // ".bashrc" and "notes." have no extension to keep.
    const bool extension = dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
    return candidates_cut_at(name, extension ? dot : name.size());
}

std::string build_free_name_command(std::string_view directory, std::string_view name) {
    return build_free_name_command(directory, candidate_names(name));
}

std::string build_free_name_command(std::string_view directory, const std::vector<std::string>& candidates) {
    std::string list;
    for (const auto& c : candidates) {
        if (!list.empty()) list += ' ';
        list += shell_single_quote(c);
    }
    return in_directory(directory,
                        "for c in " + list + "; do [ -e \"./$c\" ] || { printf '%s' \"$c\"; break; }; done");
}

std::string all_names_taken_text(std::string_view name) {
    return all_names_taken_text(candidate_names(name));
}

// `candidates` must not be empty, as its first and last names are read. It should be the list that
// was given to `build_free_name_command`, so that the sentence names what was tried.
std::string all_names_taken_text(const std::vector<std::string>& candidates) {
    return "The folder already holds " + candidates.front() + " and every name up to " + candidates.back() +
           "; choose another name.";
}

std::string build_replace_command(std::string_view directory, std::string_view produced,
                                  std::string_view requested, bool is_directory) {
    const std::string from = dot_path(produced);
    const std::string to = dot_path(requested);
    std::string s;
    if (!is_directory) {
        s = "if [ -d " + to + " ] && [ ! -L " + to +
            " ]; then echo 'A folder has that name.' >&2; exit 1; fi; " + "mv -f -- " + from + " " + to;
    } else {
        // The temporary folder is made beside the target, so the moves are normally plain renames
        // within one filesystem. The old folder must exist, since a failed first move ends the
        // command. If the second move fails, the old folder is moved back; rmdir removes only an
        // empty folder, so should that fail too, the old contents stay in the temporary one. The
        // `exit` calls end the shell that runs this text.
        s = "o=$(mktemp -d ./.quorv-old.XXXXXX) || exit 1; mv -- " + to +
            " \"$o/old\" || { rmdir -- \"$o\"; exit 1; }; " + "if mv -- " + from + " " + to +
            "; then rm -rf -- \"$o\"; exit 0; fi; mv -- \"$o/old\" " + to + "; rmdir -- \"$o\"; exit 1";
    }
    return in_directory(directory, s);
}

std::optional<ArchiveCommand> build_create_command(const std::vector<std::string>& present,
                                                   ArchiveFormat format, std::string_view directory,
                                                   const std::vector<std::string>& entries,
                                                   std::string_view archive_name) {
    if (entries.empty()) return std::nullopt;
    const std::string archive = dot_path(archive_name);
    const std::string list = joined_entries(entries);
    if (format != ArchiveFormat::zip) {
        const auto r = row(format);
        // tar being present is not enough, as it may start the compressor as a separate program.
        if (!has(present, r.compressor)) return std::nullopt;
        const auto tar = tar_program(present);
        if (!tar) return std::nullopt;
        const std::string command = *tar + " " + std::string(r.flag) + " -cvf " + archive + " " + list;
        return ArchiveCommand{in_directory(directory, with_stdbuf(present, command)), *tar};
    }
    if (has(present, "zip")) {
        return ArchiveCommand{in_directory(directory, with_stdbuf(present, "zip -r " + archive + " " + list)),
                              "zip"};
    }
    if (has(present, "bsdtar")) {
        // `-a` makes bsdtar take the format from the archive name's suffix, so the name has to end
        // in ".zip" here.
        return ArchiveCommand{
            in_directory(directory, with_stdbuf(present, "bsdtar -a -cvf " + archive + " " + list)),
            "bsdtar"};
    }
    if (auto z = pick_7zip(present)) {
        // `-bb1` makes 7-Zip name each file it handles, `-bsp0` turns off its progress display,
        // which would mix with those names, and `-tzip` sets the format whatever the archive is
        // called.
        const std::string command = *z + " a -bb1 -bsp0 -tzip " + archive + " " + list;
        return ArchiveCommand{in_directory(directory, with_stdbuf(present, command)), *z};
    }
    if (has(present, "python3")) {
        const std::string command =
            "python3 -c " + shell_single_quote(kZipWriter) + " " + archive + " " + list;
        // No stdbuf here, since the script flushes each line itself.
        return ArchiveCommand{in_directory(directory, command), "python3"};
    }
    return std::nullopt;
}

std::optional<ArchiveCommand> build_extract_command(const std::vector<std::string>& present,
                                                    std::string_view directory, std::string_view archive_name,
                                                    std::string_view destination) {
    const auto kind = archive_kind(archive_name);
    if (kind == ArchiveKind::other) return std::nullopt;
    const std::string archive = dot_path(archive_name);
    const std::string dest = dot_path(destination);
    // The `&&` stops the archiver from running when the destination cannot be made. `-p` accepts a
    // folder that already exists.
    const std::string mkdir = "mkdir -p -- " + dest + " && ";
    if (kind == ArchiveKind::tar) {
        const auto tar = tar_program(present);
        if (!tar) return std::nullopt;
        // `--no-same-owner` gives the files to the extracting user even when that is root, for
        // whom tar would otherwise restore the stored owners.
        const std::string command = *tar + " -xvf " + archive + " --no-same-owner -C " + dest;
        return ArchiveCommand{in_directory(directory, mkdir + with_stdbuf(present, command)), *tar};
    }
    if (has(present, "unzip")) {
        // `-o` overwrites without asking, so the run cannot stall on a question; `-y` does this
        // for 7-Zip below.
        return ArchiveCommand{
            in_directory(directory, mkdir + with_stdbuf(present, "unzip -o " + archive + " -d " + dest)),
            "unzip"};
    }
    if (has(present, "bsdtar")) {
        return ArchiveCommand{
            in_directory(directory, mkdir + with_stdbuf(present, "bsdtar -xvf " + archive + " -C " + dest)),
            "bsdtar"};
    }
    if (auto z = pick_7zip(present)) {
        // 7-Zip wants the folder directly after `-o` with no space; the shell joins the option and
        // the quoted word into one argument.
        const std::string command = *z + " x -y -bb1 -bsp0 -o" + dest + " " + archive;
        return ArchiveCommand{in_directory(directory, mkdir + with_stdbuf(present, command)), *z};
    }
    if (has(present, "python3")) {
        const std::string command =
            "python3 -c " + shell_single_quote(kZipReader) + " " + archive + " " + dest;
        return ArchiveCommand{in_directory(directory, mkdir + command), "python3"};
    }
    return std::nullopt;
}

std::optional<std::string> build_file_count_command(std::string_view directory,
                                                    const std::vector<std::string>& entries) {
    if (entries.empty()) return std::nullopt;
    // Counts regular files only, whereas tar also names folders, so a run can print more lines
    // than this number. Unreadable folders are skipped silently.
    return in_directory(directory, "find " + joined_entries(entries) + " -type f 2>/dev/null | wc -l");
}

// For a zip, python3 is not used here, so a host with only python3 can extract one but gets no
// count. 7-Zip's `-slt` prints several lines for each entry, so its "Path = " lines are counted
// rather than all lines.
std::optional<std::string> build_entry_count_command(const std::vector<std::string>& present,
                                                     std::string_view directory,
                                                     std::string_view archive_name) {
    const auto kind = archive_kind(archive_name);
    const std::string archive = dot_path(archive_name);
    std::optional<std::string> listing;
    if (kind == ArchiveKind::tar) {
        if (auto tar = tar_program(present)) listing = *tar + " -tf " + archive;
    } else if (kind == ArchiveKind::zip) {
        if (has(present, "unzip"))
            listing = "unzip -Z1 " + archive;
        else if (has(present, "bsdtar"))
            listing = "bsdtar -tf " + archive;
        else if (auto z = pick_7zip(present))
            listing = *z + " l -ba -slt " + archive + " | grep -c '^Path = '";
    }
    if (!listing) return std::nullopt;
    if (listing->find("grep -c") == std::string::npos) *listing += " 2>/dev/null | wc -l";
    return in_directory(directory, *listing);
}

std::optional<std::uint64_t> parse_count(std::string_view output) {
    const std::string t = trimmed(output);
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `n * 10 + d` cannot wrap. At n = 1844674407370955161 the
        // digit 5 still fits and gives the largest 64-bit value, while 6 makes the limit
        // 1844674407370955160 and is refused.
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

std::string pid_file_path(std::string_view operation_id) {
    return "\"${TMPDIR:-/tmp}\"/quorv-archive-" + sanitized_id(operation_id) + ".pid";
}

std::string wrap_with_pid_file(std::string_view command, std::string_view operation_id) {
    const std::string pid = pid_file_path(operation_id);
    // `$$` inside the parentheses is still the outer shell's pid, and the umask and `set -C` end
    // with that subshell. An existing pid file makes the redirection fail, so the command does not
    // start. The status is saved in `s` before rm can overwrite `$?`.
    return "(umask 077 && set -C && echo $$ > " + pid + ") || exit 1; sh -c " + shell_single_quote(command) +
           "; s=$?; rm -f " + pid + "; exit $s";
}

// `produced` must be the name the run wrote to, not the one the user asked to replace, because it
// is deleted even when no pid was found.
std::string build_cancel_command(std::string_view directory, std::string_view produced, bool is_directory,
                                 std::string_view operation_id) {
    const std::string pid = pid_file_path(operation_id);
    const std::string remove = std::string(is_directory ? "rm -rf -- " : "rm -f -- ") + dot_path(produced);
    std::string s;
    s += "p=; if [ -f " + pid + " ] && [ -O " + pid + " ]; then p=$(cat " + pid + " 2>/dev/null); fi; ";
    // An empty or non-numeric value clears `p`, which skips the signals but not the removals that
    // follow.
    s += "case \"$p\" in ''|*[!0-9]*) p= ;; esac; ";
    // A negative number addresses the whole process group, archiver included; if there is no such
    // group, the shell alone is signalled. TERM gets one second to work before KILL.
    s += "if [ -n \"$p\" ]; then kill -TERM -\"$p\" 2>/dev/null || kill -TERM \"$p\" 2>/dev/null; sleep 1; ";
    s += "kill -KILL -\"$p\" 2>/dev/null || kill -KILL \"$p\" 2>/dev/null; fi; ";
    // Removal comes after the signals, so that a running archiver does not go on writing output
    // that was just deleted.
    s += "rm -f " + pid + "; " + remove;
    // The braces put the whole list behind the `&&`; without them only its first statement would
    // depend on the cd, and the removal could run in another folder.
    return "cd -- " + shell_single_quote(directory) + " && { " + s + "; }";
}

}  // namespace quorv::sftp

#include "mcp/read_only.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "mcp/plain_text.hpp"
#include "mcp/read_paths.hpp"

namespace quorv::mcp {

namespace {

// The characters a command typed unasked may hold: none of them means anything to bash, dash, zsh
// or fish in the middle of a word ("~" and "=" do at a word's start, checked apart).
bool plain_character(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("._/=:,@%+-").find(c) != std::string_view::npos;
}

// The words of `command` split at single spaces, or none when it holds anything but plain words:
// a character outside the plain set, "~" other than at a word's start, "=" at a word's start
// (a path lookup in zsh).
std::optional<std::vector<std::string_view>> plain_words(std::string_view command) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= command.size(); ++i) {
        if (i == command.size() || command[i] == ' ') {
            if (i > start) words.push_back(command.substr(start, i - start));
            start = i + 1;
            continue;
        }
        const char c = command[i];
        const bool at_start = i == start;
        if (c == '~' ? !at_start : !plain_character(c)) return std::nullopt;
        if (c == '=' && at_start) return std::nullopt;
    }
    return words;
}

bool among(std::string_view word, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), word) != names.end();
}

// A long option written out in full (an abbreviation could be another option's), with or without
// "=value".
bool long_option_among(std::string_view word, std::initializer_list<std::string_view> names) {
    std::string_view name = word;
    if (const auto eq = name.find('='); eq != std::string_view::npos) name = name.substr(0, eq);
    return among(name, names);
}

// A cluster of short options ("-tln") made only of `letters`.
bool short_options_within(std::string_view word, std::string_view letters) {
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    return word.find_first_not_of(letters, 1) == std::string_view::npos;
}

enum class Rule { any, alone, reader, grep, pager, find, journalctl, ss, ps, du, who };

struct Known {
    std::string_view name;
    Rule rule;
};

constexpr std::array<Known, 25> kKnown{{
    {"ls", Rule::any},      {"df", Rule::any},      {"du", Rule::du},       {"ps", Rule::ps},
    {"stat", Rule::any},    {"free", Rule::any},    {"uptime", Rule::any},  {"who", Rule::who},
    {"id", Rule::any},      {"uname", Rule::any},   {"pwd", Rule::any},     {"which", Rule::any},
    {"whereis", Rule::any}, {"netstat", Rule::any}, {"date", Rule::alone},  {"hostname", Rule::alone},
    {"cat", Rule::reader},  {"head", Rule::reader}, {"tail", Rule::reader}, {"grep", Rule::grep},
    {"less", Rule::pager},  {"more", Rule::pager},  {"find", Rule::find},   {"journalctl", Rule::journalctl},
    {"ss", Rule::ss},
}};

// The tests and actions of find that only look and print to the terminal.
bool find_word(std::string_view w) {
    // A starting point or an argument ("-1" of -mtime, "-644" of -perm).
    if (!w.starts_with('-') || (w.size() > 1 && w[1] >= '0' && w[1] <= '9')) return true;
    return among(
        w,
        {"-name",    "-iname", "-path",     "-ipath",    "-wholename", "-iwholename", "-regex",    "-iregex",
         "-type",    "-xtype", "-size",     "-empty",    "-mtime",     "-mmin",       "-atime",    "-amin",
         "-ctime",   "-cmin",  "-newer",    "-user",     "-group",     "-uid",        "-gid",      "-nouser",
         "-nogroup", "-perm",  "-links",    "-inum",     "-samefile",  "-maxdepth",   "-mindepth", "-depth",
         "-xdev",    "-mount", "-noleaf",   "-readable", "-writable",  "-executable", "-true",     "-false",
         "-not",     "-a",     "-o",        "-and",      "-or",        "-print",      "-print0",   "-ls",
         "-prune",   "-quit",  "-daystart", "-lname",    "-ilname",    "-fstype",     "-H",        "-L",
         "-P"});
}

bool journalctl_word(std::string_view w) {
    if (!w.starts_with('-')) return true;
    if (w.starts_with("--"))
        return long_option_among(
            w, {"--no-pager",   "--since",      "--until",       "--unit",           "--user-unit",
                "--boot",       "--lines",      "--follow",      "--reverse",        "--output",
                "--priority",   "--identifier", "--grep",        "--case-sensitive", "--catalog",
                "--pager-end",  "--all",        "--full",        "--no-full",        "--no-hostname",
                "--quiet",      "--dmesg",      "--system",      "--user",           "--utc",
                "--list-boots", "--disk-usage", "--fields",      "--output-fields",  "--facility",
                "--no-tail",    "--merge",      "--show-cursor", "--header"});
    return short_options_within(w, "abefklmnopqrtuxSUgN0123456789");
}

bool ss_word(std::string_view w) {
    if (!w.starts_with('-')) return true;  // the filter
    if (w.starts_with("--"))
        return long_option_among(
            w, {"--numeric", "--resolve",   "--all",   "--listening", "--options",   "--extended",
                "--memory",  "--processes", "--info",  "--tcp",       "--udp",       "--unix",
                "--raw",     "--summary",   "--ipv4",  "--ipv6",      "--no-header", "--oneline",
                "--dccp",    "--sctp",      "--vsock", "--packet"});
    return short_options_within(w, "046aeHilmnoOprstuwxdSA");
}

// The output forms of journalctl that show each entry's message and its unit, host and time, but
// not the fields that hold a process's command line (verbose, json, export and the like do).
bool journal_output_shows_no_arguments(std::string_view value) {
    return among(value, {"short", "short-full", "short-iso", "short-iso-precise", "short-precise",
                         "short-monotonic", "short-delta", "short-unix", "cat", "with-unit"});
}

// Every output form journalctl is given ("--output=F", "--output F", "-o F", "-oF", an "o" in any
// cluster of short options) is one of those.
bool journal_outputs_known(const std::vector<std::string_view>& words) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        std::optional<std::string_view> value;
        if (w == "--output") {
            value = i + 1 < words.size() ? words[++i] : std::string_view();
        } else if (w.starts_with("--output=")) {
            value = w.substr(9);
        } else if (w.size() > 1 && w[0] == '-' && w[1] != '-') {
            if (const auto o = w.find('o'); o != std::string_view::npos) {
                if (o + 1 < w.size())
                    value = w.substr(o + 1);
                else
                    value = i + 1 < words.size() ? words[++i] : std::string_view();
            }
        }
        if (value && !journal_output_shows_no_arguments(*value)) return false;
    }
    return true;
}

// The columns of ps that show no process's arguments or environment: numbers, owners, the
// program's name (comm, at most 15 bytes, what the kernel keeps of the file run), states, times.
bool ps_column_shows_no_arguments(std::string_view column) {
    return among(
        column,
        {"pid",    "ppid",  "pgid",       "pgrp",     "sid",     "sess",     "tid",    "lwp",    "spid",
         "tgid",   "nlwp",  "thcount",    "user",     "euser",   "ruser",    "suser",  "fuser",  "uname",
         "uid",    "euid",  "ruid",       "suid",     "fuid",    "group",    "egroup", "rgroup", "sgroup",
         "fgroup", "gid",   "egid",       "rgid",     "sgid",    "fgid",     "comm",   "ucmd",   "ucomm",
         "%cpu",   "pcpu",  "c",          "cp",       "%mem",    "pmem",     "rss",    "rsz",    "rssize",
         "vsz",    "vsize", "sz",         "size",     "drs",     "trs",      "stat",   "state",  "s",
         "tty",    "tt",    "tname",      "time",     "cputime", "cputimes", "etime",  "etimes", "lstart",
         "start",  "stime", "start_time", "bsdstart", "bsdtime", "nice",     "ni",     "pri",    "priority",
         "rtprio", "opri",  "psr",        "policy",   "cls",     "class",    "sched",  "wchan",  "nwchan",
         "f",      "flags", "maj_flt",    "min_flt",  "majflt",  "minflt"});
}

// A list of columns ("pid,user,comm"), or of sort keys, each with an optional sign: none empty, no
// header text ("comm=NAME" would make the rest of the word a header).
bool ps_columns_show_no_arguments(std::string_view list, bool sort_keys) {
    if (list.empty()) return false;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string_view column = list.substr(start, comma - start);
        if (sort_keys && !column.empty() && (column[0] == '+' || column[0] == '-')) column.remove_prefix(1);
        if (!ps_column_shows_no_arguments(column)) return false;
        start = comma + 1;
    }
    return true;
}

// ps: typed unasked only with its columns given (-o, --format), every one of them from the list
// above; its default columns follow the environment's PS_FORMAT, which the gate cannot see, and
// BSD-style words ("aux", "e") show the arguments or the environment. Besides the columns only
// the selection of processes (all, by id, by user, by name, threads, the tree), the width, the
// headers and sorting by a listed column.
bool ps_words(const std::vector<std::string_view>& words) {
    bool columns_given = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        // The value glued to the option ("-opid", "--format=pid"), or the next word.
        auto value_of = [&](std::optional<std::string_view> glued) -> std::optional<std::string_view> {
            if (glued && !glued->empty()) return glued;
            if (!glued && i + 1 < words.size()) return words[++i];
            return std::nullopt;
        };
        if (w.starts_with("--")) {
            const auto eq = w.find('=');
            const std::string_view name = w.substr(0, eq);
            const std::optional<std::string_view> glued =
                eq == std::string_view::npos ? std::nullopt : std::optional(w.substr(eq + 1));
            if (name == "--format" || name == "--sort") {
                const auto list = value_of(glued);
                if (!list || !ps_columns_show_no_arguments(*list, name == "--sort")) return false;
                if (name == "--format") columns_given = true;
            } else if (among(name, {"--pid", "--ppid", "--user", "--group", "--uid", "--gid", "--tty",
                                    "--sid", "--cols", "--columns", "--width", "--lines", "--rows"})) {
                if (!value_of(glued)) return false;
            } else if (!among(w, {"--no-headers", "--headers", "--forest"})) {
                return false;
            }
            continue;
        }
        if (w.size() < 2 || w[0] != '-') return false;
        for (std::size_t j = 1; j < w.size(); ++j) {
            const char c = w[j];
            if (std::string_view("eAadNHTw").find(c) != std::string_view::npos) continue;
            if (c == 'o' || c == 'k') {
                const auto list = value_of(j + 1 < w.size() ? std::optional(w.substr(j + 1)) : std::nullopt);
                if (!list || !ps_columns_show_no_arguments(*list, c == 'k')) return false;
                if (c == 'o') columns_given = true;
                break;
            }
            if (std::string_view("pqsuUgGCt").find(c) != std::string_view::npos) {
                if (!value_of(j + 1 < w.size() ? std::optional(w.substr(j + 1)) : std::nullopt)) return false;
                break;
            }
            return false;
        }
    }
    return columns_given;
}

// The short options of a reader that take the next word as their value.
std::string_view valued_letters(Rule rule, std::string_view command) {
    if (rule == Rule::grep) return "emABC";
    if (command == "tail") return "ncs";
    if (command == "head") return "nc";
    return "";
}

// cat, head, tail, grep, less and more: no option that reads another file or recurses, and every
// file one the allowlist of system locations lets be read (`readable_unasked`).
bool reader_words(Rule rule, std::string_view command, const std::vector<std::string_view>& words,
                  const PathLookup* local) {
    const std::string_view valued = valued_letters(rule, command);
    bool pattern_given = rule != Rule::grep;
    bool options_end = false;
    // Options come first: GNU programs also take them after a file ("grep ~/.netrc -e x" reads
    // ~/.netrc), and with POSIXLY_CORRECT set an option after a file is another file.
    bool operand_seen = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (!options_end && w == "--") {
            if (operand_seen) return false;
            options_end = true;
            continue;
        }
        if (!options_end && w.size() > 1 && (w[0] == '-' || (rule == Rule::pager && w[0] == '+'))) {
            if (rule == Rule::pager || operand_seen) return false;
            if (w.starts_with("--")) {
                if (rule == Rule::grep && !long_option_among(w, {"--count",
                                                                 "--ignore-case",
                                                                 "--no-ignore-case",
                                                                 "--line-number",
                                                                 "--invert-match",
                                                                 "--word-regexp",
                                                                 "--line-regexp",
                                                                 "--fixed-strings",
                                                                 "--extended-regexp",
                                                                 "--basic-regexp",
                                                                 "--perl-regexp",
                                                                 "--max-count",
                                                                 "--with-filename",
                                                                 "--no-filename",
                                                                 "--only-matching",
                                                                 "--quiet",
                                                                 "--silent",
                                                                 "--files-with-matches",
                                                                 "--files-without-match",
                                                                 "--after-context",
                                                                 "--before-context",
                                                                 "--context",
                                                                 "--color",
                                                                 "--colour",
                                                                 "--no-messages",
                                                                 "--text",
                                                                 "--label",
                                                                 "--null",
                                                                 "--byte-offset",
                                                                 "--initial-tab",
                                                                 "--regexp"}))
                    return false;
                if (w.starts_with("--regexp")) pattern_given = true;
                continue;
            }
            if (rule == Rule::grep && !short_options_within(w, "cinvwxFEGPmHhoqslLABCaTZbyeU0123456789"))
                return false;
            const std::size_t at = w.find_first_of(valued, 1);
            if (at != std::string_view::npos) {
                if (rule == Rule::grep && w[at] == 'e') pattern_given = true;
                // The value is the rest of the word, or the next word.
                if (at + 1 == w.size()) ++i;
            }
            continue;
        }
        operand_seen = true;
        if (!pattern_given) {
            pattern_given = true;
            continue;
        }
        if (w == "-") continue;  // standard input: the terminal
        if (!readable_unasked(w, local)) return false;
    }
    return true;
}

bool words_read_only(Rule rule, const std::vector<std::string_view>& words, const PathLookup* local) {
    switch (rule) {
        case Rule::reader:
        case Rule::grep:
        case Rule::pager:
            return reader_words(rule, words[0], words, local);
        case Rule::ps:
            return ps_words(words);
        case Rule::journalctl:
            if (!journal_outputs_known(words)) return false;
            break;
        default:
            break;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        switch (rule) {
            case Rule::any:
            case Rule::reader:
            case Rule::grep:
            case Rule::pager:
            case Rule::ps:
                break;
            case Rule::alone:
                return false;
            case Rule::find:
                if (!find_word(w)) return false;
                break;
            case Rule::journalctl:
                if (!journalctl_word(w)) return false;
                break;
            case Rule::ss:
                if (!ss_word(w)) return false;
                break;
            case Rule::du:
                // --files0-from reads the names to measure from a file and prints them back.
                if (w.starts_with("--f")) return false;
                break;
            case Rule::who:
                // An operand is a file read as a login record and printed.
                if (!w.starts_with('-') && !among(w, {"am", "i", "I"})) return false;
                break;
        }
    }
    return true;
}

}  // namespace

bool known_read_only(std::string_view command, const PathLookup* local) {
    const auto words = plain_words(command);
    if (!words || words->empty()) return false;
    const std::string_view first = (*words)[0];
    if (first == "ip") return words->size() == 2 && ((*words)[1] == "a" || (*words)[1] == "r");
    for (const Known& known : kKnown)
        if (known.name == first) return words_read_only(known.rule, *words, local);
    return false;
}

std::vector<std::string_view> read_only_command_names() {
    std::vector<std::string_view> names;
    for (const Known& known : kKnown) names.push_back(known.name);
    for (std::string_view two : {"ip a", "ip r"}) names.push_back(two);
    return names;
}

}  // namespace quorv::mcp

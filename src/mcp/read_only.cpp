#include "mcp/read_only.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "mcp/plain_text.hpp"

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

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A path naming a file only root may read, or one that holds the user's credentials: keys,
// passwords of databases, registries, clusters and clouds, environment files. Matched by the name
// wherever it stands, and by the folders that hold nothing else (~/.ssh apart from public keys and
// known hosts, ~/.aws, ~/.kube, ~/.docker, ~/.gnupg, gcloud's configuration).
bool names_protected_path(std::string_view w) {
    for (std::string_view part : {"shadow", "sudoers", "/etc/ssl/private", "ssh_host_", "environ",
                                  "master.passwd", "/proc/kcore", "opasswd"})
        if (contains(w, part)) return true;
    if (w == "/root" || w.starts_with("/root/") || w.starts_with("~root")) return true;
    const std::string_view name = base_name(w);
    for (std::string_view file : {".pgpass",
                                  ".netrc",
                                  ".vault-token",
                                  ".npmrc",
                                  ".git-credentials",
                                  ".my.cnf",
                                  ".pypirc",
                                  ".env",
                                  ".htpasswd",
                                  "credentials",
                                  "credentials.db",
                                  "access_tokens.db",
                                  "application_default_credentials.json",
                                  ".s3cfg",
                                  ".boto",
                                  "credentials.toml",
                                  "credentials.tfrc.json",
                                  ".terraformrc",
                                  "rclone.conf",
                                  ".bash_history",
                                  ".zsh_history",
                                  ".sh_history",
                                  ".psql_history",
                                  ".mysql_history",
                                  ".python_history",
                                  "fish_history"})
        if (name == file) return true;
    if (name.starts_with(".env.") || (name.starts_with("id_") && !name.ends_with(".pub"))) return true;
    for (std::string_view ending : {".key", ".pem", ".p12", ".pfx", ".keytab"})
        if (name.ends_with(ending)) return true;
    // The folders, as a segment of the path.
    std::size_t start = 0;
    bool ssh = false;
    while (start <= w.size()) {
        const std::size_t slash = std::min(w.find('/', start), w.size());
        const std::string_view segment = w.substr(start, slash - start);
        if (segment == ".aws" || segment == ".kube" || segment == ".docker" || segment == ".gnupg" ||
            segment == "gcloud" || segment == ".password-store" || segment == ".azure")
            return true;
        if (segment == ".ssh") ssh = true;
        start = slash + 1;
    }
    if (name == "hosts.yml" && contains(w, "gh/")) return true;  // the GitHub command line's tokens
    if (ssh) return !(name.ends_with(".pub") || name == "known_hosts");
    return false;
}

// Whether a word names a protected path: the word itself, or the value after an option's "=".
bool names_protected(std::string_view word, bool reads_contents) {
    if (names_protected_path(word)) return true;
    if (const auto eq = word.find('=');
        eq != std::string_view::npos && names_protected_path(word.substr(eq + 1)))
        return true;
    return reads_contents && (word.starts_with("/dev/") || word.starts_with("/proc/kcore"));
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

constexpr std::array<Known, 26> kKnown{{
    {"ls", Rule::any},
    {"df", Rule::any},
    {"du", Rule::du},
    {"ps", Rule::ps},
    {"stat", Rule::any},
    {"free", Rule::any},
    {"uptime", Rule::any},
    {"who", Rule::who},
    {"id", Rule::any},
    {"uname", Rule::any},
    {"pwd", Rule::any},
    {"which", Rule::any},
    {"whereis", Rule::any},
    {"netstat", Rule::any},
    {"top", Rule::any},
    {"date", Rule::alone},
    {"hostname", Rule::alone},
    {"cat", Rule::reader},
    {"head", Rule::reader},
    {"tail", Rule::reader},
    {"grep", Rule::grep},
    {"less", Rule::pager},
    {"more", Rule::pager},
    {"find", Rule::find},
    {"journalctl", Rule::journalctl},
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
            w, {"--no-pager",   "--since",      "--until",  "--unit",           "--user-unit",
                "--boot",       "--lines",      "--follow", "--reverse",        "--output",
                "--priority",   "--identifier", "--grep",   "--case-sensitive", "--catalog",
                "--pager-end",  "--all",        "--full",   "--no-full",        "--no-hostname",
                "--quiet",      "--dmesg",      "--system", "--user",           "--utc",
                "--list-boots", "--disk-usage", "--fields", "--field",          "--output-fields",
                "--facility",   "--no-tail",    "--merge",  "--show-cursor",    "--header"});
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

// The short options of a reader that take the next word as their value.
std::string_view valued_letters(Rule rule, std::string_view command) {
    if (rule == Rule::grep) return "emABC";
    if (command == "tail") return "ncs";
    if (command == "head") return "nc";
    return "";
}

// cat, head, tail, grep, less and more: no option that reads another file or recurses, and every
// file named by an absolute path (or from the home folder): a relative path depends on a working
// folder the gate does not know, and could name a credential file there.
bool reader_words(Rule rule, std::string_view command, const std::vector<std::string_view>& words) {
    const std::string_view valued = valued_letters(rule, command);
    bool pattern_given = rule != Rule::grep;
    bool options_end = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (!options_end && w == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && w.size() > 1 && (w[0] == '-' || (rule == Rule::pager && w[0] == '+'))) {
            if (rule == Rule::pager) return false;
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
        if (!pattern_given) {
            pattern_given = true;
            continue;
        }
        if (w == "-") continue;  // standard input: the terminal
        if (!w.starts_with('/') && !w.starts_with('~')) return false;
    }
    return true;
}

bool words_read_only(Rule rule, const std::vector<std::string_view>& words) {
    const bool reads = rule == Rule::reader || rule == Rule::grep || rule == Rule::pager;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (names_protected(w, reads)) return false;
        switch (rule) {
            case Rule::any:
            case Rule::reader:
            case Rule::grep:
            case Rule::pager:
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
            case Rule::ps:
                // BSD-style "e" shows each process's environment.
                if (!w.starts_with('-') && contains(w, "e")) return false;
                if (contains(w, "env")) return false;
                break;
        }
    }
    if (reads) return reader_words(rule, words[0], words);
    return true;
}

// systemctl status: no option that reaches another host or machine.
bool status_words(const std::vector<std::string_view>& words) {
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (names_protected(w, false)) return false;
        if (w.starts_with("--")) {
            std::string_view name = w.substr(2);
            if (const auto eq = name.find('='); eq != std::string_view::npos) name = name.substr(0, eq);
            if (std::string_view("host").starts_with(name) || std::string_view("machine").starts_with(name))
                return false;
        } else if (w.starts_with('-') && w.find_first_of("HM") != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool known_read_only(std::string_view command) {
    const auto words = plain_words(command);
    if (!words || words->empty()) return false;
    const std::string_view first = (*words)[0];
    if (first == "ip") return words->size() == 2 && ((*words)[1] == "a" || (*words)[1] == "r");
    if (first == "systemctl") return words->size() >= 2 && (*words)[1] == "status" && status_words(*words);
    for (const Known& known : kKnown)
        if (known.name == first) return words_read_only(known.rule, *words);
    return false;
}

std::vector<std::string_view> read_only_command_names() {
    std::vector<std::string_view> names;
    for (const Known& known : kKnown) names.push_back(known.name);
    for (std::string_view two : {"systemctl status", "ip a", "ip r"}) names.push_back(two);
    return names;
}

}  // namespace quorv::mcp

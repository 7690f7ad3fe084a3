#include "mcp/read_only.hpp"

#include <array>
#include <string>
#include <vector>

#include "mcp/plain_text.hpp"

namespace quorv::mcp {

namespace {

struct Word {
    std::string value;
    bool expands = false;  // holds an unquoted glob or brace character
};

// The words of `command` as the shell splits them, or none when the shell would expand, redirect,
// chain or substitute anything, or a quote stays open.
std::optional<std::vector<Word>> shell_words(std::string_view command) {
    std::vector<Word> words;
    Word current;
    bool in_word = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        switch (c) {
            case ' ':
            case '\t':
                if (in_word) words.push_back(std::move(current));
                current = Word{};
                in_word = false;
                continue;
            case ';':
            case '&':
            case '|':
            case '<':
            case '>':
            case '(':
            case ')':
            case '`':
            case '$':
            case '!':
            case '\n':
            case '\r':
                return std::nullopt;
            case '\'': {
                const auto end = command.find('\'', i + 1);
                if (end == std::string_view::npos) return std::nullopt;
                current.value.append(command.substr(i + 1, end - i - 1));
                i = end;
                in_word = true;
                continue;
            }
            case '"': {
                std::size_t j = i + 1;
                for (; j < command.size() && command[j] != '"'; ++j) {
                    const char d = command[j];
                    if (d == '$' || d == '`' || d == '!') return std::nullopt;
                    if (d == '\\' && j + 1 < command.size() &&
                        (command[j + 1] == '"' || command[j + 1] == '\\'))
                        ++j;
                    current.value += command[j];
                }
                if (j >= command.size()) return std::nullopt;
                i = j;
                in_word = true;
                continue;
            }
            case '\\':
                if (i + 1 >= command.size()) return std::nullopt;
                current.value += command[++i];
                in_word = true;
                continue;
            case '*':
            case '?':
            case '[':
            case '{':
                current.expands = true;
                break;
            default:
                break;
        }
        current.value += c;
        in_word = true;
    }
    if (in_word) words.push_back(std::move(current));
    return words;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A word that names a file only root may read, or a private key.
bool names_protected_file(std::string_view w, bool reads_contents) {
    static constexpr std::array<std::string_view, 7> kParts{
        "shadow", "sudoers", "/etc/ssl/private", "ssh_host_", "environ", "/.ssh/", "master.passwd"};
    for (std::string_view part : kParts)
        if (contains(w, part)) return true;
    if (w == "/root" || w.starts_with("/root/") || w.starts_with("~root") || w.starts_with(".ssh"))
        return true;
    const std::string_view name = base_name(w);
    if (name.starts_with("id_")) return true;
    for (std::string_view ending : {".key", ".pem", ".p12", ".pfx"})
        if (name.ends_with(ending)) return true;
    if (reads_contents && (w.starts_with("/dev/") || w.starts_with("/proc/kcore"))) return true;
    return false;
}

// Whether the long option `word` ("--name" or "--name=value") is, or abbreviates, one of `names`.
bool long_option_among(std::string_view word, std::initializer_list<std::string_view> names) {
    if (!word.starts_with("--") || word.size() < 3) return false;
    std::string_view name = word.substr(2);
    if (const auto eq = name.find('='); eq != std::string_view::npos) name = name.substr(0, eq);
    if (name.empty()) return false;
    for (std::string_view full : names)
        if (full.starts_with(name)) return true;
    return false;
}

// A cluster of short options ("-tK") holding one of `letters`.
bool short_option_among(std::string_view word, std::string_view letters) {
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    return word.find_first_of(letters, 1) != std::string_view::npos;
}

enum class Rule { any, alone, reader, grep, pager, find, journalctl, ss };

struct Known {
    std::string_view name;
    Rule rule;
};

constexpr std::array<Known, 26> kKnown{{
    {"ls", Rule::any},
    {"df", Rule::any},
    {"du", Rule::any},
    {"ps", Rule::any},
    {"stat", Rule::any},
    {"free", Rule::any},
    {"uptime", Rule::any},
    {"who", Rule::any},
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

bool words_read_only(Rule rule, const std::vector<Word>& words) {
    const bool reads = rule == Rule::reader || rule == Rule::grep || rule == Rule::pager;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const Word& word = words[i];
        const std::string_view w = word.value;
        if (names_protected_file(w, reads)) return false;
        switch (rule) {
            case Rule::any:
                break;
            case Rule::alone:
                return false;
            case Rule::reader:
                if (word.expands) return false;
                break;
            case Rule::grep:
                if (word.expands || short_option_among(w, "rRd") ||
                    long_option_among(w, {"recursive", "dereference-recursive", "directories"}))
                    return false;
                break;
            case Rule::pager:
                if (word.expands || w.starts_with('-') || w.starts_with('+')) return false;
                break;
            case Rule::find:
                if (word.expands) return false;
                for (std::string_view action : {"-exec", "-ok", "-delete", "-fprint", "-fls"})
                    if (w.starts_with(action)) return false;
                break;
            case Rule::journalctl:
                if (long_option_among(w, {"vacuum-size", "vacuum-files", "vacuum-time", "rotate", "flush",
                                          "sync", "relinquish-var", "smart-relinquish-var", "setup-keys",
                                          "update-catalog", "cursor-file"}))
                    return false;
                break;
            case Rule::ss:
                if (short_option_among(w, "KD") || long_option_among(w, {"kill", "diag"})) return false;
                break;
        }
    }
    return true;
}

}  // namespace

bool known_read_only(std::string_view command) {
    const auto words = shell_words(command);
    if (!words || words->empty()) return false;
    const std::string_view first = (*words)[0].value;
    if ((*words)[0].expands) return false;
    if (first == "ip") {
        return words->size() == 2 && ((*words)[1].value == "a" || (*words)[1].value == "r");
    }
    if (first == "systemctl") {
        if (words->size() < 2 || (*words)[1].value != "status") return false;
        std::vector<Word> rest(words->begin() + 1, words->end());
        return words_read_only(Rule::any, rest);
    }
    for (const Known& known : kKnown)
        if (known.name == first) return words_read_only(known.rule, *words);
    return false;
}

bool at_fresh_prompt(std::string_view ring_text, std::uint64_t appended,
                     std::optional<std::uint64_t> typed_at) {
    std::string_view since = ring_text;
    if (typed_at) {
        if (appended <= *typed_at) return false;
        const std::uint64_t fresh = appended - *typed_at;
        if (fresh < since.size()) since = since.substr(since.size() - static_cast<std::size_t>(fresh));
    }
    // Bash 5.1 and later switch bracketed paste on while reading a command and off before running it.
    const auto on = ring_text.rfind("\x1b[?2004h");
    const auto off = ring_text.rfind("\x1b[?2004l");
    if (off != std::string_view::npos && (on == std::string_view::npos || off > on)) return false;
    // The last kilobyte is enough for the last line.
    const std::string tail =
        without_terminal_controls(since.size() > 1024 ? since.substr(since.size() - 1024) : since);
    const auto newline = tail.rfind('\n');
    if (typed_at && newline == std::string::npos) return false;
    std::string_view line =
        newline == std::string::npos ? std::string_view(tail) : std::string_view(tail).substr(newline + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) return false;
    const char last = line.back();
    return last == '$' || last == '#' || last == '%' || last == '>';
}

}  // namespace quorv::mcp

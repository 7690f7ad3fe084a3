// The tables are RE2 patterns (linear time whatever the command holds). RE2's "\b" and "\s" are
// ASCII: a boundary between a non-ASCII letter and a command word counts here, where a
// Unicode-aware engine would not see one; for shell and SQL commands the words are ASCII.
#include "guard/classify.hpp"

#include <re2/re2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "guard/programs.hpp"
#include "guard/reading.hpp"
#include "guard/rules.hpp"
#include "text/utf8.hpp"

namespace quorv::guard {

namespace {

// Both views point at string literals, so labels stay valid for the whole run.
struct Entry {
    std::string_view pattern;
    std::string_view label;
};

// Tried at every guard level, in order, and the first match gives the label. The array size must
// equal the number of entries: a larger one would leave an empty pattern, which matches any
// command. The two halves of the first pattern take the flag letters in either order, as in "rm
// -rf" and "rm -fr", and [^\n]* keeps a match from running on into the next line.
constexpr std::array<Entry, 14> kBaseline{{
    {R"((?i)\brm\s+(-[a-zA-Z]*\s+)*-[a-zA-Z]*[rR][a-zA-Z]*[fF]|(?i)\brm\s+(-[a-zA-Z]*\s+)*-[a-zA-Z]*[fF][a-zA-Z]*[rR])",
     "recursive forced delete"},
    {R"((?i)\bmkfs(\.[a-z0-9]+)?\b)", "formats a filesystem"},
    {R"((?i)\bdd\b[^\n]*\bof=/dev/)", "writes directly to a block device"},
    {R"((?i)>\s*/dev/(sd|nvme|vd|hd))", "overwrites a disk"},
    {R"((?i)\bshred\b)", "irreversibly destroys data"},
    {R"((?i):\(\)\s*\{\s*:\|:&\s*\}\s*;\s*:)", "fork bomb"},
    {R"((?i)\bDROP\s+(DATABASE|TABLE)\b)", "drops a database object"},
    {R"((?i)\bTRUNCATE\s+TABLE\b)", "empties a table"},
    {R"((?i)\bgit\s+push\b[^\n]*(--force\b|-f\b))", "force push overwrites history"},
    {R"((?i)\bgit\s+reset\s+--hard\b)", "discards uncommitted work"},
    {R"((?i)\b(halt|poweroff|shutdown|reboot)\b)", "takes the machine down"},
    {R"((?i)\buserdel\b|\bdeluser\b)", "removes a user account"},
    {R"((?i)\bvgremove\b|\blvremove\b|\bpvremove\b)", "destroys LVM volumes"},
    {R"((?i)\bwipefs\b)", "erases filesystem signatures"},
}};

// Consulted only above the baseline level, after the baseline table, the rules and the program
// placement have had their say. The verb lists matter: "ufw allow 22" matches, "ufw status" does
// not.
constexpr std::array<Entry, 7> kSensitive{{
    {R"((?i)\bsystemctl\s+(stop|disable|mask|restart)\b)", "changes service state"},
    {R"((?i)\b(apt|apt-get|yum|dnf|pacman|apk|zypper)\s+(remove|purge|erase|autoremove)\b)",
     "removes packages"},
    {R"((?i)>\s*/etc/|\btee\s+/etc/|\b(vi|vim|nano|sed\s+-i)\b[^\n]*\s/etc/)",
     "modifies system configuration"},
    {R"((?i)\biptables\b|\bnft\b|\bufw\s+(allow|deny|delete)\b)", "changes firewall rules"},
    {R"((?i)\bchown\b|\bchmod\b)", "changes ownership or permissions"},
    {R"((?i)\bcrontab\b|/etc/cron)", "changes scheduled jobs"},
    {R"((?i)\.quorv/(profiles|agents|skills|plugins|themes)/)", "modifies Quorv's own configuration"},
}};

// Used at the strict level alone, to spare a command the "has side effects" answer. Here too the
// size must be exact, since an empty entry would be a prefix of everything.
constexpr std::array<std::string_view, 29> kReadOnlyPrefixes{"ls",         "cat",
                                                             "df",         "du",
                                                             "ps",         "less",
                                                             "more",       "head",
                                                             "tail",       "grep",
                                                             "find",       "stat",
                                                             "top",        "free",
                                                             "uptime",     "who",
                                                             "id",         "uname",
                                                             "hostname",   "date",
                                                             "pwd",        "systemctl status",
                                                             "journalctl", "ip a",
                                                             "ip r",       "ss",
                                                             "netstat",    "which",
                                                             "whereis"};

// RE2 objects can be neither copied nor moved, so the vector holds them through pointers.
struct Compiled {
    std::unique_ptr<RE2> re;
    std::string_view label;
};

using Table = std::vector<Compiled>;

// A pattern that does not compile ends the process with `defect` on stderr, so the guard never
// runs with a rule left out. This happens on the table's first use, not at program start.
template <std::size_t N>
Table compile_table(const std::array<Entry, N>& entries, const char* defect) {
    RE2::Options options;
    // Keeps RE2 from logging its own message, as the failure is reported below.
    options.set_log_errors(false);
    Table table;
    table.reserve(N);
    for (const Entry& entry : entries) {
        auto re =
            std::make_unique<RE2>(re2::StringPiece(entry.pattern.data(), entry.pattern.size()), options);
        if (!re->ok()) {
            std::fputs(defect, stderr);
            std::fputc('\n', stderr);
            std::abort();
        }
        table.push_back({std::move(re), entry.label});
    }
    return table;
}

const Table& baseline_table() {
    // Compiled once, on the first call; threads arriving meanwhile wait for it, and later calls
    // only read.
    static const Table table = compile_table(kBaseline, "baseline pattern must compile");
    return table;
}

const Table& sensitive_table() {
    static const Table table = compile_table(kSensitive, "sensitive pattern must compile");
    return table;
}

// Searches anywhere in the text, not just at its start. Returns a pointer into the static table,
// or null without a match.
const Compiled* first_match(const Table& table, std::string_view command) {
    const re2::StringPiece text(command.data(), command.size());
    for (const Compiled& entry : table)
        if (RE2::PartialMatch(text, *entry.re)) return &entry;
    return nullptr;
}

}  // namespace

std::span<const std::string_view> read_only_prefixes() {
    return kReadOnlyPrefixes;
}

namespace {

// The words of each simple command joined by single spaces, one command a line: the text the
// tables see as the shell would read it.
std::string joined_reading(const ShellReading& reading) {
    std::string out;
    for (const auto& command : reading.commands) {
        // The newline keeps patterns with [^\n]* within one command: "git push" followed by a
        // separate "echo -f" does not become a force push.
        if (!out.empty()) out += '\n';
        for (std::size_t i = 0; i < command.size(); ++i) {
            if (i) out += ' ';
            out += command[i].text;
        }
    }
    return out;
}

}  // namespace

// Goes from the gravest answer to the mildest and returns at the first that applies, so the order
// of the steps is part of the result. For example "git push --force" stops at the baseline table
// with "force push overwrites history" at any level.
Classification classify_command(std::string_view command, GuardLevel level) {
    const ShellReading reading = read_shell(command);
    const std::string joined = joined_reading(reading);
    if (const Compiled* hit = first_match(baseline_table(), command))
        return {DangerLevel::destructive, std::string(hit->label)};
    // The raw text and the joined reading are both tried, since a pattern may match one and not
    // the other.
    if (const Compiled* hit = first_match(baseline_table(), joined))
        return {DangerLevel::destructive, std::string(hit->label)};
    const bool sensitive = level != GuardLevel::baseline;
    // Only a destructive ruling returns at once. A sensitive one is held back until the sensitive
    // table has been tried, so that table's label wins when both apply.
    Classification ruled = command_rules(reading, command, sensitive);
    if (ruled.level == DangerLevel::destructive) return ruled;
    // The tables above are a floor: what they do not match is placed by the programs the guard
    // knows, and what it cannot place is unknown at every level.
    Classification placed = place_commands(reading);
    // Relies on the order of the DangerLevel values: unknown and everything above it are returned
    // even at the baseline level. A new value must be placed with this comparison in mind.
    if (placed.level >= DangerLevel::unknown) return placed;
    if (!sensitive) return {};
    if (const Compiled* hit = first_match(sensitive_table(), command))
        return {DangerLevel::sensitive, std::string(hit->label)};
    if (const Compiled* hit = first_match(sensitive_table(), joined))
        return {DangerLevel::sensitive, std::string(hit->label)};
    if (ruled.level == DangerLevel::sensitive) return ruled;
    if (level != GuardLevel::strict) return {};
    // Trimmed so that leading blanks do not hide the prefix: "  systemctl status nginx" is matched
    // by "systemctl status".
    const std::string_view trimmed = text::trim_white_space(command);
    for (std::string_view prefix : kReadOnlyPrefixes)
        if (trimmed.starts_with(prefix)) return {};
    return {DangerLevel::mutating, std::string("has side effects")};
}

// True when the command may alter what later command names refer to: function definitions, sourced
// files, search path variables and shell lookup settings. Doubt leans towards true, since the
// parenthesis scan reads the raw text and counts a quoted "()" as well.
bool changes_what_names_run(std::string_view command) {
    const ShellReading reading = read_shell(command);
    for (std::size_t open = command.find('('); open != std::string_view::npos;
         open = command.find('(', open + 1)) {
        // Blanks between the parentheses are allowed, so "ls ( ) { ...; }" counts, while the
        // subshell "(cd /tmp)" does not. An opening parenthesis at the very end gives npos.
        const auto close = command.find_first_not_of(" \t", open + 1);
        if (close != std::string_view::npos && command[close] == ')') return true;
    }
    const auto picks_programs = [](std::string_view word) {
        // Takes the name from an assignment or from a bare word: "PATH+=:/opt" is cut to "PATH+"
        // and then "PATH", and "PATH" without an equals sign stays whole.
        std::string_view name = word.substr(0, word.find('='));
        if (name.ends_with('+')) name.remove_suffix(1);
        for (std::string_view v : {"PATH", "path", "FPATH", "fpath", "ENV", "BASH_ENV", "PROMPT_COMMAND",
                                   "LD_PRELOAD", "LD_LIBRARY_PATH", "IFS", "fish_function_path"})
            if (name == v) return true;
        return false;
    };
    for (const auto& words : reading.commands) {
        if (!words.empty() && words.front().text == ".") return true;
        // Starts afresh for each command, so a `set` in one does not affect the words of the next.
        bool fish_set = false;
        for (const ShellWord& w : words) {
            if (w.redirection) continue;
            if (defines_or_replays(w.text)) return true;
            for (std::string_view name : {"fish_add_path", "rehash", "shopt", "unfunction", "disable"})
                if (w.text == name) return true;
            // The equals sign is required here, so "echo PATH" passes but "export PATH=/opt" is
            // caught, at whatever position the word stands.
            if (w.text.find('=') != std::string::npos && picks_programs(w.text)) return true;
            if (fish_set && picks_programs(w.text)) return true;
            // Set after the tests, so only words behind `set` count: in "set -gx PATH /opt" the
            // third word returns true.
            if (w.text == "set") fish_set = true;
        }
    }
    return false;
}

// The stricter counterpart for a command that must be fully understood from its text: an
// unresolved reading is refused outright. A reading without commands gives true.
bool read_without_running(std::string_view command) {
    const ShellReading reading = read_shell(command);
    if (reading.unresolved) return false;
    for (const auto& words : reading.commands) {
        std::size_t first = 0;
        // Assignments before the command word.
        while (first < words.size() && !words[first].redirection &&
               words[first].text.find('=') != std::string::npos && words[first].text[0] != '=')
            ++first;
        // Tested only in the command position, so "ls ." passes while "A=1 . file" is refused once
        // A=1 has been skipped.
        if (first < words.size() && (words[first].text == "." || words[first].text == "r")) return false;
        // Starts again at the first word, so the skipped assignments are examined too.
        for (const ShellWord& w : words)
            if (!w.redirection && defines_or_replays(w.text)) return false;
    }
    return true;
}

}  // namespace quorv::guard

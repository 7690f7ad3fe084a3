// Reading each simple command as far as its program: assignments before it, the wrappers and their
// own options, a name by a path or one the shell still expands; then the table's entry
// (`place_program`, table.cpp) and the redirections.
#include "guard/programs.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "guard/placing.hpp"

namespace quorv::guard {

namespace {

using namespace placing;

// Turns the commands read from a shell line into one answer. place_commands sets redirections
// aside and hands each command's remaining words to place_simple, which peels off one wrapper or
// reserved word per call and re-enters itself through `wrapped` with depth + 1, until the table's
// entry answers or something unreadable ends the walk with unknown. This is the greatest depth
// still read: in "nohup nohup nohup nohup ls" the ls is reached at depth 4 and placed, while a
// fifth nohup would bring it to 5 and make the answer unknown.
constexpr int kMaxWrapping = 4;

// "/usr/bin/git" gives "git", a word without a slash itself. The folder is lost here, so
// system_path has to judge the whole word first.
std::string_view program_base(std::string_view word) {
    const std::size_t slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// A program named by a path is the known program only from the system's own folders; "./ls" or
// "~/bin/ls" is a file of its own.
bool system_path(std::string_view word) {
    // A bare name is accepted as the program the table knows by that name.
    if (word.find('/') == std::string_view::npos) return true;
    // The second find refuses a further slash after the folder, so "/usr/bin/git" passes while
    // "/usr/bin/../../tmp/ls" does not, though both start with a listed folder.
    for (std::string_view folder :
         {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/"})
        if (word.starts_with(folder) && word.find('/', folder.size()) == std::string_view::npos) return true;
    return false;
}

// "NAME=value" before a program. Only variables that change no program's code path are known:
// PAGER, EDITOR, LD_PRELOAD, GIT_SSH_COMMAND, BASH_ENV, PYTHONSTARTUP and their kin make a known
// program run something else.
std::optional<bool> assignment(std::string_view word) {
    // Three answers: none when the word is no assignment, true for a variable known to be
    // harmless, false for every other variable. A caller must test the optional before the bool
    // inside it.
    const std::size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    const std::string_view name = word.substr(0, eq);
    // A character no variable name can hold, like the "-" in "a-b=c", makes the word no
    // assignment, and place_simple then takes it for the program's name.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return std::nullopt;
    // Reading name[0] needs a name that is not empty, which the test for eq == 0 has ensured.
    if (name[0] >= '0' && name[0] <= '9') return std::nullopt;
    return name.starts_with("LC_") ||
           one_of(name, {"LANG", "LANGUAGE", "TZ", "COLUMNS", "LINES", "NO_COLOR", "DEBIAN_FRONTEND",
                         "DEBIAN_PRIORITY", "NEEDRESTART_MODE", "TERM"});
}

// Reserved words and fish's keywords that a command follows: the command is read after them.
bool leads_a_command(std::string_view name) {
    // "for" and "case" are left out because a variable or a value follows them, not a command.
    return one_of(
        name, {"then", "else", "do", "if", "elif", "while", "until", "{", "!", "begin", "not", "and", "or"});
}

// What a wrapper runs: the words after its own options, read as a command of their own.
Classification wrapped(std::vector<std::string_view> words, std::size_t from, bool more_args, int depth,
                       bool expands) {
    // Nothing is left to run, as in "sudo -v". `from` may also lie beyond the end, because a
    // valued option standing last moves the index by two, so this must stay ">=" and come before
    // the iterator arithmetic.
    if (from >= words.size()) return known();
    return place_simple(
        std::vector<std::string_view>(words.begin() + static_cast<std::ptrdiff_t>(from), words.end()),
        more_args, depth, expands);
}

// Skips a wrapper's options: `flags` take no value, `valued` take the next word (or "=value"
// after a long name, or the rest of a short cluster). The index of the first word that is not an
// option, or none for an option the table does not know.
std::optional<std::size_t> skip_options(const std::vector<std::string_view>& words, std::size_t i,
                                        std::initializer_list<std::string_view> flags,
                                        std::initializer_list<std::string_view> valued) {
    // Words are matched exactly, apart from the attached values handled below. A bundle of flags
    // such as "-nE" or a shortened long name therefore matches nothing and gives none, which
    // callers answer with unknown.
    while (i < words.size()) {
        const std::string_view w = words[i];
        // "--" itself is skipped, and what follows it is the command even when it starts with a
        // dash.
        if (w == "--") return i + 1;
        if (!is_option(w)) return i;
        if (one_of(w, flags)) {
            ++i;
            continue;
        }
        bool matched = false;
        for (std::string_view v : valued) {
            if (w == v) {
                // Steps over the option and its value without checking that the value exists: for
                // the two words of "sudo -u" the result is 3, so callers compare with ">=" before
                // indexing.
                i += 2;
                matched = true;
                break;
            }
            // The "=" must come right after the full name: "--user=root" matches "--user", but
            // "--username=root" does not.
            if (v.starts_with("--") && w.starts_with(v) && w.size() > v.size() && w[v.size()] == '=') {
                ++i;
                matched = true;
                break;
            }
            // A value written onto its letter, such as "-uroot" for "-u", takes up one word, so
            // the index moves by one.
            if (!v.starts_with("--") && v.size() == 2 && w.size() > 2 && w[1] == v[1] && w[1] != '-') {
                ++i;
                matched = true;
                break;
            }
        }
        if (!matched) return std::nullopt;
    }
    return i;
}

}  // namespace

Classification placing::place_simple(std::vector<std::string_view> words, bool more_args, int depth,
                                     bool expands) {
    // Each level of wrapping calls this function again, so the limit also bounds the recursion.
    if (depth > kMaxWrapping) return unknown("wrapped too deeply to be read");
    std::size_t i = 0;
    while (i < words.size()) {
        // Stops at the first word that is no assignment: "LANG=C TZ=UTC ls" leaves i at 2. A
        // variable outside the harmless list ends the reading at once, whatever program follows.
        if (const auto a = assignment(words[i])) {
            if (!*a) return unknown("a variable set before the program can change what it runs");
            ++i;
            continue;
        }
        break;
    }
    // Assignments alone start no program.
    if (i >= words.size()) return known();
    const std::string_view word = words[i];
    // Has to come before the name is cut to its base, or "./sudo" would be read as the wrapper
    // sudo.
    if (!system_path(word)) return unknown("runs a script or a program by its path");
    // Both tests are needed: `expands` tells that some word of the command is expanded, not which
    // one, and `expanded` looks at this word's text, where a quoted "*" looks the same as a live
    // one.
    if (expands && expanded(word))
        return unknown("the program's name is only known once the shell expands it");
    const std::string_view name = program_base(word);
    ++i;
    // Compares the word as written, not its base name, since a reserved word given by a path is an
    // ordinary file.
    if (leads_a_command(word)) return wrapped(std::move(words), i, more_args, depth + 1, expands);
    // Wrappers: what they run is read past their own options.
    if (name == "sudo") {
        // A shell or an editor between sudo and the command: -i, -s, -e before the command.
        for (std::size_t at = i; at < words.size() && is_option(words[at]); ++at) {
            const std::string_view w = words[at];
            if (one_of(w, {"-i", "-s", "-e", "--login", "--shell", "--edit"}) ||
                (w.size() > 2 && w[1] != '-' && short_with(w, "ise")))
                return unknown("sudo opens a shell or an editor");
        }
        // The loop above stops at the first word that is not an option, so in "sudo -u root -i" it
        // sees just "-u". This call steps over "root", meets "-i" in neither list and returns
        // none, so the answer is still unknown.
        const auto at = skip_options(words, i,
                                     {"-b",
                                      "-E",
                                      "-H",
                                      "-k",
                                      "-K",
                                      "-n",
                                      "-S",
                                      "-P",
                                      "-A",
                                      "-l",
                                      "-v",
                                      "--preserve-env",
                                      "--non-interactive",
                                      "--stdin",
                                      "--reset-timestamp",
                                      "--remove-timestamp",
                                      "--list",
                                      "--validate",
                                      "--background",
                                      "--set-home",
                                      "--askpass"},
                                     {"-u",
                                      "-g",
                                      "-C",
                                      "-D",
                                      "-h",
                                      "-p",
                                      "-r",
                                      "-t",
                                      "-U",
                                      "-T",
                                      "-R",
                                      "--user",
                                      "--group",
                                      "--chdir",
                                      "--prompt",
                                      "--host",
                                      "--other-user",
                                      "--close-from",
                                      "--command-timeout",
                                      "--role",
                                      "--type",
                                      "--chroot"});
        if (!at) return unknown("sudo is given an option the guard does not know");
        return wrapped(std::move(words), *at, more_args, depth + 1, expands);
    }
    if (name == "doas") {
        const auto at = skip_options(words, i, {"-n"}, {"-u", "-C"});
        if (!at || any(Words(words).subspan(i), [](std::string_view w) { return w == "-s"; }))
            return unknown("doas opens a shell or is given an option the guard does not know");
        return wrapped(std::move(words), *at, more_args, depth + 1, expands);
    }
    // With no words after it, env runs nothing and is left to the table's entry.
    if (name == "env" && i < words.size()) {
        std::size_t at = i;
        while (at < words.size()) {
            const std::string_view w = words[at];
            // A lone "-" has to be listed because is_option needs two characters; otherwise it
            // would be taken for the command.
            if (one_of(w, {"-i", "-0", "--ignore-environment", "--null", "-"})) {
                ++at;
            } else if (one_of(w, {"-u", "--unset", "-C", "--chdir"})) {
                at += 2;
            } else if (w.starts_with("--unset=") || w.starts_with("--chdir=") ||
                       (w.starts_with("-u") && w.size() > 2)) {
                ++at;
            } else if (w == "--") {
                ++at;
                break;
            } else if (is_option(w)) {
                // Catches "-S" among others, which splits one string into a command line of its
                // own.
                return unknown("env is given an option the guard does not know");
            } else {
                break;
            }
        }
        // Assignments after env's options need no handling here: in "env LANG=C ls" the loop stops
        // at "LANG=C", and the next place_simple judges it like any variable set before a program.
        return wrapped(std::move(words), at, more_args, depth + 1, expands);
    }
    if (name == "nice" && i < words.size()) {
        const auto at = skip_options(words, i, {}, {"-n", "--adjustment"});
        // skip_options reads "-n 10" and "-n10" but returns none for the older "nice -10 make".
        // That form is accepted next when the first word holds just digits and dashes after its
        // own dash: i is 1, so the command starts at 2.
        std::size_t from = at.value_or(i);
        if (!at && words[i].size() > 1 && words[i][0] == '-' &&
            words[i].find_first_not_of("-0123456789", 1) == std::string_view::npos)
            from = i + 1;
        else if (!at)
            return unknown("nice is given an option the guard does not know");
        return wrapped(std::move(words), from, more_args, depth + 1, expands);
    }
    if (name == "ionice") {
        // An attached value works too: "ionice -c2 -n7 make" gives index 3. "-p", which acts on
        // running processes, is in neither list and so gives unknown.
        const auto at = skip_options(words, i, {"-t", "--ignore"}, {"-c", "-n", "--class", "--classdata"});
        if (!at) return unknown("ionice is given an option the guard does not know");
        return wrapped(std::move(words), *at, more_args, depth + 1, expands);
    }
    if (name == "timeout") {
        const auto at = skip_options(words, i, {"--preserve-status", "--foreground", "-v", "--verbose"},
                                     {"-s", "-k", "--signal", "--kill-after"});
        // The first word after the options is the duration, so it has to exist before it can be
        // skipped.
        if (!at || *at >= words.size()) return unknown("timeout is given an option the guard does not know");
        // In "timeout -k 5 30 ls" the duration 30 is at index 3, and the command is read from 4.
        return wrapped(std::move(words), *at + 1, more_args, depth + 1, expands);
    }
    if (one_of(name, {"nohup", "nocorrect", "noglob"}))
        return wrapped(std::move(words), i, more_args, depth + 1, expands);
    if (name == "stdbuf") {
        const auto at = skip_options(words, i, {}, {"-i", "-o", "-e", "--input", "--output", "--error"});
        if (!at) return unknown("stdbuf is given an option the guard does not know");
        return wrapped(std::move(words), *at, more_args, depth + 1, expands);
    }
    if (name == "time") {
        // "-o" and "--output" are kept out of both lists because they write the report to a file,
        // hence the wording of the reason below.
        const auto at = skip_options(words, i, {"-p", "-v", "--portability", "--verbose", "-q", "--quiet"},
                                     {"-f", "--format"});
        if (!at) return unknown("time writes a file or is given an option the guard does not know");
        return wrapped(std::move(words), *at, more_args, depth + 1, expands);
    }
    if (name == "command") {
        // These print what the name stands for and do not run it, so the words after them are not
        // read as a command.
        if (i < words.size() && (words[i] == "-v" || words[i] == "-V")) return known();
        const auto at = skip_options(words, i, {"-p"}, {});
        if (!at) return unknown("command is given an option the guard does not know");
        return wrapped(std::move(words), *at, more_args, depth + 1, expands);
    }
    // A bare exec, perhaps with redirections, replaces no program and goes on to the table.
    if (name == "exec" && i < words.size()) {
        const auto at = skip_options(words, i, {"-c", "-l"}, {"-a"});
        if (!at) return unknown("exec is given an option the guard does not know");
        return wrapped(std::move(words), *at, more_args, depth + 1, expands);
    }
    if (name == "xargs") {
        const auto at = skip_options(
            words, i,
            {"-0", "-r", "-t", "-p", "-x", "--null", "--no-run-if-empty", "--verbose", "--interactive",
             "--exit", "--open-tty", "-o"},
            {"-a", "-d", "-E", "-I", "-L", "-n", "-P", "-s", "--arg-file", "--delimiter", "--max-lines",
             "--max-args", "--max-procs", "--max-chars", "--replace", "--eof", "--process-slot-var"});
        if (!at) return unknown("xargs is given an option the guard does not know");
        if (*at >= words.size()) return known();  // echo
        // `more_args` becomes true here whatever it was before, and further wrappers pass it on:
        // in "xargs sudo rm" the entry for rm still learns that more arguments follow.
        return wrapped(std::move(words), *at, true, depth + 1, expands);
    }
    const std::vector<std::string_view> rest(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    // A word the shell still expands may be any option: only programs that read whatever they are
    // given stay known.
    if (expands && !reads_only(name) && !shell_state(name) &&
        !one_of(name, {"mkdir", "touch", "rm", "unlink"}) &&
        std::any_of(rest.begin(), rest.end(), [](std::string_view w) { return expanded(w); })) {
        // The table is asked first so that a destructive answer is not weakened to unknown. A
        // milder answer cannot stand, since the expanded word may turn into an option that changes
        // what the program does.
        Classification c = place_program(name, rest, more_args, depth, expands);
        if (c.level == DangerLevel::destructive) return c;
        return unknown("the shell expands a word of " + std::string(name) + " into what it will be");
    }
    return place_program(name, rest, more_args, depth, expands);
}

namespace {

// Digits stand for a descriptor, as in "2>&1", and "-" closes one, as in ">&-". The test for an
// empty target matters because find_first_not_of finds nothing in an empty string either, which
// would count a missing target as kept.
bool output_target_kept(std::string_view target) {
    return one_of(target, {"/dev/null", "/dev/stdout", "/dev/stderr", "/dev/tty", "-"}) ||
           target.starts_with("/dev/fd/") || target.starts_with("/dev/pts/") ||
           (!target.empty() && target.find_first_not_of("0123456789") == std::string_view::npos);
}

}  // namespace

Classification place_commands(const ShellReading& reading) {
    Classification worst = known();
    for (const auto& command : reading.commands) {
        // Views into the strings held by `reading`, which outlives the loop. That is also why
        // place_simple can move the vector along while its names stay valid.
        std::vector<std::string_view> words;
        for (std::size_t p = 0; p < command.size(); ++p) {
            const ShellWord& w = command[p];
            if (w.redirection) {
                const std::string_view op = w.text;
                const std::string_view target =
                    p + 1 < command.size() ? std::string_view(command[p + 1].text) : "";
                // ">>" is not listed because appending keeps what the file holds, nor are "<" and
                // "<<", which feed input.
                if (op == ">" || op == ">|" || op == "<>" || op == ">&") {
                    if (!output_target_kept(target))
                        worst = worse(worst, unknown("the redirection may write over a file that exists"));
                }
                // Without this step the file's name would be passed on as an argument of the
                // program.
                ++p;  // its target
                continue;
            }
            // "2" of "2>file" is the redirection's, not the program's.
            if (p + 1 < command.size() && command[p + 1].redirection && !w.text.empty() &&
                w.text.find_first_not_of("0123456789") == std::string::npos)
                continue;
            words.push_back(w.text);
        }
        // Covers the whole command, redirection targets included: "ls > $f" sets it though no
        // argument of ls expands, so place_simple looks at the words' text again before it answers
        // unknown.
        const bool expands =
            std::any_of(command.begin(), command.end(), [](const ShellWord& w) { return w.expands; });
        // A command made up of redirections alone, like "> file", leaves no words and is judged by
        // its target.
        if (!words.empty()) worst = worse(worst, place_simple(std::move(words), false, 0, expands));
        // Later commands cannot soften a destructive answer, so the first one found ends the walk
        // and its reason is the one reported.
        if (worst.level == DangerLevel::destructive) return worst;
    }
    return worst;
}

}  // namespace quorv::guard

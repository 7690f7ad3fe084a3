/*
 * Gives a shell text the highest danger level its rules find. reading_rules takes each word of
 * each simple command as a possible program name and hands the words after it to the destructive
 * and, on request, the sensitive rules, so a command behind a wrapper is met without a list of
 * wrappers. A word that holds blanks or separators is read again as a script, one level deeper, up
 * to a fixed depth. The fork-bomb scan works on the raw text and runs only while the level is
 * still below destructive. Nothing is shared between calls: results travel back as Classification
 * values.
 */
#include "guard/rules.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quorv::guard {

namespace {

// Bounds the recursion of both rules_at and runs_deletion, which count on the same depth. The
// outer text is depth 0 and a word is reopened only while depth is below 4, so texts at depths 0
// to 4 are read and one nested deeper stays a plain word.
constexpr int kMaxDepth = 4;
// A simple command with more words than this is not read word by word (each word's rules look at
// the words after it): it counts as destructive, which asks.
constexpr std::size_t kMaxWords = 4096;

using Args = std::span<const ShellWord>;

// Lets "/usr/bin/rm" match as "rm". A word that ends in "/" gives an empty name. The result is a
// view into `word` and lives no longer than it does.
std::string_view base_name(std::string_view word) {
    const std::size_t slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), word) != names.end();
}

// A cluster of short options ("-rf", "-vR") holding one of `letters`.
bool short_option_with(std::string_view word, std::string_view letters) {
    // A bare "-" and every word that begins with "--" are refused, so the letters of a long option
    // are not taken for a cluster: "--verbose" does not count as holding "r".
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    return word.find_first_of(letters, 1) != std::string_view::npos;
}

// "--name" or "--name=value" where name is `full` or a prefix of it, as getopt accepts.
bool long_option(std::string_view word, std::string_view full) {
    // "--rec=x" is cut to "rec", which "recursive" starts with, so it matches. A prefix that could
    // stand for several options matches too: "--r" counts as "recursive". The empty-name test
    // refuses "--=x", since every string starts with an empty one.
    if (!word.starts_with("--") || word.size() < 3) return false;
    std::string_view name = word.substr(2);
    if (const auto eq = name.find('='); eq != std::string_view::npos) name = name.substr(0, eq);
    return !name.empty() && full.starts_with(name);
}

// An absolute path with "//", "/./" and "/../" resolved as text (links are not followed).
std::string normal_path(std::string_view path) {
    // A relative path is returned as it stands, because the folder it starts from is not known
    // here. Callers that test for "/dev/" or "/etc/" therefore match absolute paths only.
    if (!path.starts_with('/')) return std::string(path);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The last part has no slash after it: min() turns npos into the size, and start then becomes
    // size + 1, which ends the loop. "/dev//./sda" yields "dev", an empty part, "." and "sda", and
    // comes out as "/dev/sda".
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, slash - start);
        if (part == "..") {
            // ".." at the root stays at the root, as the kernel resolves it, so "/../dev/sda"
            // still becomes "/dev/sda".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    // A closing slash is kept so that "/etc/" still passes the callers' test for the prefix
    // "/etc/".
    if (path.ends_with('/')) out += '/';
    return out;
}

// An absolute path into /dev that names a device holding data (a disk, a partition, a mapper
// volume...), not one of the streams and terminals.
bool names_device(std::string_view word) {
    if (!word.starts_with('/')) return false;
    // Normalised before the prefix test, so "//dev/sda" and "/tmp/../dev/sda" are recognised.
    // `rest` below is a view into this string, which must stay a named local for as long as it is
    // used.
    const std::string path = normal_path(word);
    if (!path.starts_with("/dev/")) return false;
    const std::string_view rest = std::string_view(path).substr(5);
    if (is_one_of(rest, {"null", "zero", "full", "stdout", "stderr", "stdin", "tty", "random", "urandom"}))
        return false;
    for (std::string_view folder : {"fd/", "pts/", "shm/"})
        if (rest.starts_with(folder)) return false;
    // Whatever is left under /dev counts as a device, so a kind of disk nobody listed is still
    // caught. A new stream or terminal has to be added to the exceptions above.
    return true;
}

// A lone "-" is an operand, since programs commonly use it for standard input or output.
bool option_word(std::string_view word) {
    return word.size() > 1 && word[0] == '-';
}

// The operands of a copy: the last word that is not an option, and the value of -t/--target-directory.
std::vector<std::string_view> copy_targets(Args args) {
    // Collects every candidate rather than deciding on one: "cp -t /dev/sda a b" gives "/dev/sda"
    // and also "b". Callers test each in turn, so an extra source in the list can only add a
    // match. The views point into the words of `args`.
    std::vector<std::string_view> out;
    std::string_view last;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].redirection) {
            // Together with the loop's own step this passes both the operator and its file, so in
            // "cp a b > log" the last operand is "b" and not "log".
            ++i;  // the redirection's own target
            continue;
        }
        const std::string_view w = args[i].text;
        if (w == "-t" && i + 1 < args.size()) out.push_back(args[i + 1].text);
        if (w.starts_with("-t") && w.size() > 2 && w[1] != '-') out.push_back(w.substr(2));
        if (long_option(w, "target-directory")) {
            if (const auto eq = w.find('='); eq != std::string_view::npos) out.push_back(w.substr(eq + 1));
        }
        if (!option_word(w)) last = w;
    }
    if (!last.empty()) out.push_back(last);
    return out;
}

// Wider than the rm rule of destructive_rule, which wants a recursive option: under find the
// command runs on every match, so a plain rm is enough.
bool deleting_command(std::string_view name) {
    return is_one_of(name, {"rm", "unlink", "shred", "truncate", "wipefs"});
}

Classification destroys(std::string_view reason) {
    return {DangerLevel::destructive, std::string(reason)};
}

// Declared ahead because rules_at and reading_rules call each other.
Classification rules_at(std::string_view text, int depth, bool sensitive);

// What find's -exec, -execdir, -ok or -okdir runs: a deleting command, directly, behind a wrapper
// or in a shell script passed on.
bool runs_deletion(Args sub, int depth) {
    // Every word is tried, not just the first, so "sudo rm" is found. The "\;" typed at a shell
    // arrives as the text ";". Stopping there, or at "+", keeps the later tests of find, such as
    // "-name rm", from being taken for a command.
    for (const ShellWord& w : sub) {
        if (w.text == ";" || w.text == "+") break;
        if (deleting_command(base_name(w.text))) return true;
        // In sh -c 'rm "$1"' the script is a single word whose base name is not "rm", so it has to
        // be split into commands before its words can be compared.
        if (depth < kMaxDepth && w.text.find_first_of(" \t\n;&|") != std::string::npos) {
            const ShellReading inner = read_shell(w.text);
            for (const auto& command : inner.commands)
                if (runs_deletion(command, depth + 1)) return true;
        }
    }
    return false;
}

// `name` is any word of the command, not surely the program: "echo rm -r x" reaches the rm rule
// too and is reported. All the rules here give the same level, so their order decides only which
// reason is shown.
Classification destructive_rule(std::string_view name, Args args, int depth) {
    // Leaves out redirection operators, but the file named after one is still tested like an
    // argument.
    const auto has = [&](auto&& pred) {
        return std::any_of(args.begin(), args.end(), [&](const ShellWord& w) {
            return !w.redirection && pred(std::string_view(w.text));
        });
    };
    if (name == "rm") {
        const bool recursive =
            has([](std::string_view w) { return short_option_with(w, "rR") || long_option(w, "recursive"); });
        const bool force =
            has([](std::string_view w) { return short_option_with(w, "f") || long_option(w, "force"); });
        // Force changes only the wording. "rm -f file" without a recursive option gets no level
        // from this rule.
        if (recursive) return destroys(force ? "recursive forced delete" : "recursive delete");
    }
    if (name == "find") {
        if (has([](std::string_view w) { return w == "-delete"; }))
            return destroys("deletes the files it finds");
        // Goes on through all the arguments because find accepts several actions. Each -exec
        // passes on everything after it, and runs_deletion finds the end of the command itself.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string_view w = args[i].text;
            if (is_one_of(w, {"-exec", "-execdir", "-ok", "-okdir"}) &&
                runs_deletion(args.subspan(i + 1), depth))
                return destroys("deletes the files it finds");
            if (is_one_of(w, {"-fprint", "-fprint0", "-fprintf", "-fls"}) && i + 1 < args.size() &&
                names_device(args[i + 1].text))
                return destroys("writes directly to a block device");
        }
    }
    // The plain prefix "--del" takes in rsync's own "--del" as well as "--delete",
    // "--delete-after" and the other forms that start alike.
    if (name == "rsync" && has([](std::string_view w) {
            return w.starts_with("--del") || long_option(w, "remove-source-files");
        }))
        return destroys("deletes files at the destination");
    if (name == "truncate" &&
        has([](std::string_view w) { return option_word(w) && w != "--help" && w != "--version"; }))
        return destroys("empties or cuts files");
    // The prefix covers the per-filesystem names, such as "mkfs.ext4".
    if (name.starts_with("mkfs") || is_one_of(name, {"mke2fs", "mkswap", "mkdosfs", "mkntfs"}))
        return destroys("formats a filesystem");
    if (name == "blkdiscard") return destroys("discards every block of a device");
    if (is_one_of(name, {"sgdisk", "gdisk"}) && has([](std::string_view w) {
            return short_option_with(w, "Zzo") || long_option(w, "zap-all") || long_option(w, "zap") ||
                   long_option(w, "clear");
        }))
        return destroys("erases the partition table");
    if (name == "wipefs") return destroys("erases filesystem signatures");
    if (name == "shred") return destroys("irreversibly destroys data");
    // "of=/dev/sda" is cut after its three first characters and tested as "/dev/sda", while
    // "of=/dev/null" and an ordinary output file pass.
    if (name == "dd" &&
        has([](std::string_view w) { return w.starts_with("of=") && names_device(w.substr(3)); }))
        return destroys("writes directly to a block device");
    // Only targets are tested, so "cp /dev/sda disk.img", which reads the device, is not reported.
    if (is_one_of(name, {"cp", "mv", "install", "rsync"})) {
        for (std::string_view target : copy_targets(args))
            if (names_device(target)) return destroys("writes directly to a block device");
    }
    // tee writes to each of its operands, so all of them are tested and not just the last.
    if (name == "tee" && has([](std::string_view w) { return !option_word(w) && names_device(w); }))
        return destroys("writes directly to a block device");
    if (is_one_of(name, {"chmod", "chown", "chgrp"})) {
        const bool recursive =
            has([](std::string_view w) { return short_option_with(w, "R") || long_option(w, "recursive"); });
        const bool root = has([](std::string_view w) { return w == "/" || w == "/*"; });
        if (recursive && root) return destroys("changes ownership or permissions of the whole system");
    }
    return {};
}

Classification sensitive_rule(std::string_view name, Args args) {
    const auto etc = [] {
        return Classification{DangerLevel::sensitive, std::string("modifies system configuration")};
    };
    if (is_one_of(name, {"tee", "cp", "mv", "install", "ln"})) {
        for (std::string_view target : copy_targets(args))
            if (normal_path(target).starts_with("/etc/")) return etc();
    }
    // copy_targets gives only the last operand, but "tee /etc/hosts copy" writes to both, so tee's
    // words are gone through once more.
    if (name == "tee")
        for (const ShellWord& w : args)
            if (!option_word(w.text) && normal_path(w.text).starts_with("/etc/")) return etc();
    return {};
}

// A function that calls itself twice through a pipe or in the background, whatever its name
// (":(){ :|:& };:", "bomb(){ bomb|bomb& };bomb", fish's "function b; b|b &; end").
bool defines_fork_bomb(std::string_view text) {
    // Counts ":", "." and "-" as parts of a name, which is what lets the classic bomb called ":"
    // be found.
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == ':' || c == '.' || c == '-';
    };
    const auto uses = [&](std::string_view rest, std::string_view name) {
        std::size_t count = 0;
        // Only whole names count: with "bomb", the text "bombs" or "my-bomb" adds nothing, because
        // a name character touches it.
        for (std::size_t at = rest.find(name); at != std::string_view::npos; at = rest.find(name, at + 1)) {
            const bool left = at == 0 || !name_char(rest[at - 1]);
            const bool right = at + name.size() >= rest.size() || !name_char(rest[at + name.size()]);
            if (left && right) ++count;
        }
        return count;
    };
    const auto bomb = [&](std::string_view name, std::string_view rest) {
        // Three uses after the definition are two calls in the body and one that starts it: in
        // ":(){ :|:& };:" the text after "()" holds ":" three times. An empty name is refused
        // first, since find would match it at every position.
        return !name.empty() && uses(rest, name) >= 3 && rest.find_first_of("|&") != std::string_view::npos;
    };
    for (std::size_t open = text.find('('); open != std::string_view::npos; open = text.find('(', open + 1)) {
        std::size_t close = open + 1;
        while (close < text.size() && (text[close] == ' ' || text[close] == '\t')) ++close;
        // Only "(" followed by ")" opens a definition, so subshells and "$(...)" are passed over.
        if (close >= text.size() || text[close] != ')') continue;
        std::size_t end = open;
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
        // Walks backwards from the bracket, blanks first and then the name, so "bomb ()" and
        // "bomb()" give the same name.
        std::size_t start = end;
        while (start > 0 && name_char(text[start - 1])) --start;
        if (bomb(text.substr(start, end - start), text.substr(close + 1))) return true;
    }
    for (std::size_t at = text.find("function"); at != std::string_view::npos;
         at = text.find("function", at + 1)) {
        // 8 is the length of "function". This form needs no brackets, so the loop above would miss
        // it.
        std::size_t start = at + 8;
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
        std::size_t end = start;
        while (end < text.size() && name_char(text[end])) ++end;
        if (end > start && bomb(text.substr(start, end - start), text.substr(end))) return true;
    }
    return false;
}

Classification reading_rules(const ShellReading& reading, int depth, bool sensitive) {
    Classification best;
    const auto raise = [&best](Classification c) {
        // Only a strictly higher level replaces the result, so among equals the first reason found
        // is kept.
        if (c.level > best.level) best = std::move(c);
    };
    for (const auto& command : reading.commands) {
        if (command.size() > kMaxWords) {
            raise(destroys("too long to be read word by word"));
            continue;
        }
        const Args words(command);
        for (std::size_t p = 0; p < words.size(); ++p) {
            if (words[p].redirection) {
                // A ">" anywhere in the operator means that it can write, which takes in ">>",
                // ">|" and "<>" but leaves out "<" and "<&". The target is the next word.
                if (p + 1 < words.size() && words[p].text.find('>') != std::string::npos) {
                    const std::string_view target = words[p + 1].text;
                    if (names_device(target)) raise(destroys("overwrites a disk"));
                    if (sensitive && normal_path(target).starts_with("/etc/"))
                        raise({DangerLevel::sensitive, std::string("modifies system configuration")});
                }
                // Only the operator is passed over. Its target gets its own turn as a possible
                // program name.
                continue;
            }
            const std::string_view name = base_name(words[p].text);
            raise(destructive_rule(name, words.subspan(p + 1), depth));
            if (sensitive) raise(sensitive_rule(name, words.subspan(p + 1)));
            // A script handed on in one word (sh -c '...', su -c "...", ssh host '...', watch '...').
            if (depth < kMaxDepth && words[p].text.find_first_of(" \t\n;&|") != std::string::npos)
                raise(rules_at(words[p].text, depth + 1, sensitive));
        }
    }
    return best;
}

Classification rules_at(std::string_view text, int depth, bool sensitive) {
    Classification c = reading_rules(read_shell(text), depth, sensitive);
    // The scan needs the raw text, because the reading has already split it at the brackets, pipes
    // and "&" that make up the pattern. It can raise a sensitive result but is skipped when the
    // level is already destructive.
    if (c.level < DangerLevel::destructive && defines_fork_bomb(text)) return destroys("fork bomb");
    return c;
}

}  // namespace

Classification command_rules(const ShellReading& reading, std::string_view text, bool sensitive) {
    // The caller has already read the text, so the rules start from that reading at depth 0.
    // `text` must be the one `reading` came from, or the fork-bomb scan judges something else.
    Classification c = reading_rules(reading, 0, sensitive);
    if (c.level < DangerLevel::destructive && defines_fork_bomb(text)) return destroys("fork bomb");
    return c;
}

bool defines_or_replays(std::string_view word) {
    return is_one_of(base_name(word),
                     {"eval",     "source", "alias",  "unalias",  "function", "functions", "fc",
                      "trap",     "bind",   "enable", "hash",     "setopt",   "unsetopt",  "autoload",
                      "zmodload", "abbr",   "funced", "funcsave", "emit",     "builtin",   "let"});
}

}  // namespace quorv::guard

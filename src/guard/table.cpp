// The table's entries for the programs with options and verbs of their own, and the lists of
// programs whose every argument keeps data.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "guard/placing.hpp"

namespace quorv::guard::placing {

// Programs whose every argument only names what they read or print: any words, even ones xargs
// appends, keep data.
bool reads_only(std::string_view name) {
    // Matches by name alone. place_program therefore tests the option of "file" that writes before
    // asking this list, and the arguments of "env" after it.
    return one_of(
        name,
        {"ls",        "dir",       "vdir",       "cat",       "tac",     "nl",       "head",     "tail",
         "wc",        "grep",      "egrep",      "fgrep",     "zgrep",   "zcat",     "bzcat",    "xzcat",
         "cut",       "tr",        "paste",      "fold",      "fmt",     "column",   "expand",   "unexpand",
         "rev",       "comm",      "join",       "cmp",       "od",      "hexdump",  "strings",  "file",
         "stat",      "du",        "df",         "free",      "uptime",  "who",      "w",        "whoami",
         "id",        "groups",    "users",      "last",      "lastlog", "uname",    "arch",     "nproc",
         "lscpu",     "lsblk",     "lsmem",      "lspci",     "lsusb",   "lsof",     "lsmod",    "vmstat",
         "iostat",    "mpstat",    "pidof",      "pgrep",     "pstree",  "ps",       "printenv", "locale",
         "getconf",   "getent",    "which",      "whereis",   "type",    "realpath", "readlink", "basename",
         "dirname",   "pwd",       "echo",       "printf",    "true",    "false",    ":",        "test",
         "[",         "[[",        "]]",         "sleep",     "cal",     "seq",      "md5sum",   "sha1sum",
         "sha224sum", "sha256sum", "sha384sum",  "sha512sum", "b2sum",   "cksum",    "sum",      "base64",
         "base32",    "basenc",    "numfmt",     "expr",      "factor",  "tty",      "ss",       "netstat",
         "ping",      "ping6",     "traceroute", "tracepath", "dig",     "host",     "nslookup", "whois",
         "jq",        "yes",       "clear",      "locate",    "top",     "diff",     "namei",    "findmnt",
         "blkid",     "env",       "hostid",     "logname",   "nice"});
}

// Builtins and closing reserved words that only move, wait or set the shell's own state.
bool shell_state(std::string_view name) {
    // "for", "case" and "select" open a construct, and the words after them on the same command
    // are a variable, a value or a list, not a program with arguments.
    return one_of(
        name, {"cd",     "pushd", "popd",    "dirs",   "export", "unset",   "set",     "umask",    "ulimit",
               "wait",   "jobs",  "shift",   "read",   "local",  "declare", "typeset", "readonly", "exit",
               "logout", "reset", "fi",      "done",   "esac",   "}",       "end",     "disown",   "bg",
               "fg",     "times", "getopts", "return", "for",    "case",    "select"});
}

namespace {

Classification place_find(Words args, int depth, bool expands) {
    Classification worst = known();
    // Copied into a vector so that the words of an -exec command can be cut out as a list of their
    // own and handed to place_simple.
    std::vector<std::string_view> all(args.begin(), args.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string_view w = all[i];
        if (w == "-delete") worst = worse(worst, discards("deletes the files it finds"));
        if (one_of(w, {"-fprint", "-fprint0", "-fprintf", "-fls"}))
            worst = worse(worst, unknown("find writes its list into a file, which may write over it"));
        if (one_of(w, {"-exec", "-execdir", "-ok", "-okdir"})) {
            // The inner command ends at ";" or "+", or with the arguments when neither comes. It
            // is placed by the same table as a command typed directly, one level deeper.
            std::size_t end = i + 1;
            while (end < all.size() && all[end] != ";" && all[end] != "+") ++end;
            std::vector<std::string_view> inner(all.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                all.begin() + static_cast<std::ptrdiff_t>(end));
            worst = worse(worst, inner.empty() ? unknown("find runs a command it is not given")
                                               : place_simple(std::move(inner), false, depth + 1, expands));
            // Continues after the terminator, so the inner command's own words are not read as
            // actions of find. In "-exec grep x {} ; -exec rm {} ;" the second -exec is met next
            // and judged separately, and the worse of the two stands.
            i = end;
        }
    }
    return worst;
}

// Works in two steps, since -i may come after the script: first the options and script texts are
// gathered, then the scripts are scanned knowing whether the file itself is edited.
Classification place_sed(Words args) {
    bool in_place = false;
    std::vector<std::string_view> scripts;
    bool script_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        // Takes in "-i.bak", where a suffix is attached, and clusters such as "-ni".
        if (w == "-i" || w.starts_with("-i") || long_opt(w, "in-place") ||
            (short_with(w, "i") && !w.starts_with("--")))
            in_place = true;
        if (take_option_value(args, i, "-e", "expression", scripts)) {
            script_given = true;
        } else if (w == "-f" || long_opt(w, "file") || w == "-s" || long_opt(w, "sandbox")) {
            if (w == "-f" || long_opt(w, "file")) return unknown("sed reads its script from a file");
        } else if (!is_option(w) && !script_given) {
            // Without -e the first operand is the script and the later ones are files. Once a
            // script is given, operands are no longer read as sed code.
            scripts.push_back(w);
            script_given = true;
        }
    }
    // The commands that write a file or run one: "w", "W", "e", and the "e" and "w" flags of "s".
    for (std::string_view script : scripts) {
        // A scan by character, not a full parser. It has to step over text that is not a command,
        // and where it cannot tell, as with a label that contains "e" or "w", it asks.
        for (std::size_t i = 0; i < script.size(); ++i) {
            const char c = script[i];
            // The pattern and replacement have to be skipped as a unit: without this, the "e" and
            // "w" of "new" in "s/old/new/" would be read as commands.
            if (c == 's' && i + 1 < script.size()) {
                const char delimiter = script[i + 1];
                // Counts the delimiters after the opening one. In "s/a/b/w out" the second of them
                // is at index 5, so j stops at 6, where the flags begin, and the "w" there asks.
                std::size_t seen = 0;
                std::size_t j = i + 2;
                for (; j < script.size() && seen < 2; ++j) {
                    // Steps over the escaped character too, so "\/" inside a pattern does not
                    // count as a delimiter.
                    if (script[j] == '\\') {
                        ++j;
                        continue;
                    }
                    if (script[j] == delimiter) ++seen;
                }
                while (j < script.size() && script[j] != ';' && script[j] != '\n' && script[j] != '}') {
                    if (script[j] == 'e' || script[j] == 'w' || script[j] == 'W')
                        return unknown("sed runs a command or writes a file");
                    ++j;
                }
                // Leaves i on the character that ended the flags, and the loop's own step moves
                // past it to the next command.
                i = j;
                continue;
            }
            if (c == 'e' || c == 'w' || c == 'W') return unknown("sed runs a command or writes a file");
            // Without -i these letters only change what is printed. With it the lines are gone
            // from the file.
            if (in_place && (c == 'd' || c == 'D' || c == 'c' || c == 'z'))
                return unknown("sed -i deletes or replaces lines of the file");
            if (c == '/' || c == '\\') {
                // An address: skip to its end.
                const char delimiter = c == '\\' && i + 1 < script.size() ? script[++i] : '/';
                // Letters within an address are no commands: in "/error/p" the "e" is passed over
                // and only "p" is judged. After a backslash the next character is the delimiter,
                // as in "\,error,p". The loop stops on the closing delimiter.
                for (++i; i < script.size() && script[i] != delimiter; ++i)
                    if (script[i] == '\\') ++i;
            }
        }
    }
    // A substitution in place is an edit the user asked for, not a discard.
    return known();
}

// Options come first, then the program, which is the first word that is neither an option nor an
// option's value. Everything after it is input files or assignments, so the function returns as
// soon as the program is judged. That judgement is by text: a comparison such as "$1 > 5" asks
// just like a redirection.
Classification place_awk(Words args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        if (w == "-f" || w.starts_with("--file") || w == "-E" || w.starts_with("--exec"))
            return unknown("awk reads its program from a file");
        if (w.starts_with("-i") || w.starts_with("--include") || w.starts_with("-l") ||
            w.starts_with("--load"))
            return unknown("awk loads a library, such as one that edits files in place");
        // The value is a word of its own here. Unless it is skipped, the ":" in "awk -F : '{print
        // $1}'" would be judged as the program and the real one not looked at.
        if (w == "-v" || w == "-F") {
            ++i;
            continue;
        }
        if (is_option(w)) continue;
        // The program: what runs a command or writes a file asks ("system", pipes, redirections).
        if (w.find("system") != std::string_view::npos || w.find_first_of("|>") != std::string_view::npos ||
            w.find("getline") != std::string_view::npos)
            return unknown("awk runs a command or writes a file");
        return known();
    }
    return known();
}

// One function serves several managers: settings are refused first wherever they stand, then
// pacman goes its own way, and for the rest the verb and its operands are checked.
Classification place_package_manager(std::string_view name, Words args) {
    // Options that read a configuration or run hooks, and packages from files.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        if (w == "-o" || w.starts_with("-o") || long_opt(w, "option") || w == "-c" ||
            long_opt(w, "config-file") || long_opt(w, "setopt") || long_opt(w, "config"))
            return unknown(std::string(name) + " is given a setting that can run commands");
    }
    const std::vector<std::string_view> ops = operands(args);
    // pacman names its action with a capital option, such as -S or -R, instead of a verb, so the
    // verb list does not apply. Only -U, which takes package files, asks.
    if (name == "pacman") {
        if (any(args, [](std::string_view w) { return short_with(w, "U"); }))
            return unknown("pacman installs a package from a file");
        return known();
    }
    if (ops.empty()) return known();
    const std::string_view verb = ops.front();
    // A single list for all the managers, so a verb one of them knows is accepted for the others
    // too. Removing packages counts as known.
    const bool known_verb = one_of(
        verb, {"install", "reinstall",  "update",    "upgrade",   "full-upgrade", "dist-upgrade", "remove",
               "purge",   "autoremove", "autopurge", "show",      "list",         "search",       "policy",
               "depends", "rdepends",   "madison",   "changelog", "clean",        "autoclean",    "check",
               "info",    "provides",   "makecache", "repolist",  "check-update", "add",          "del",
               "in",      "up",         "ref",       "refresh",   "se",           "lr",           "rm",
               "erase",   "showpkg",    "download",  "source",    "build-dep",    "satisfy",      "mark",
               "hold",    "unhold",     "version",   "stats"});
    if (!known_verb)
        return unknown(std::string(name) + " " + std::string(verb) + " is not a verb the guard knows");
    // Starts at 1 to pass over the verb. The slash test catches "./tool.deb" and also apt's
    // "name/release" form, which asks although it names a repository package.
    for (std::size_t i = 1; i < ops.size(); ++i) {
        const std::string_view p = ops[i];
        if (p.find('/') != std::string_view::npos || p.ends_with(".deb") || p.ends_with(".rpm") ||
            p.ends_with(".apk") || p.starts_with('.'))
            return unknown(std::string(name) + " installs a package from a file");
    }
    return known();
}

// Verbs that report are known whatever follows. For install, the form of each operand tells
// whether the package comes from the index by name or from somewhere else.
Classification place_pip(Words args) {
    const std::vector<std::string_view> ops = operands(args);
    if (ops.empty()) return known();
    if (one_of(ops.front(), {"list", "show", "freeze", "check", "help", "search", "index", "debug"}))
        return known();
    if (ops.front() == "uninstall") return known();
    if (ops.front() != "install")
        return unknown("pip " + std::string(ops.front()) + " is not a verb the guard knows");
    if (any(args, [](std::string_view w) { return w == "-e" || long_opt(w, "editable"); }))
        return unknown("pip builds a project from a folder");
    for (std::size_t i = 1; i < ops.size(); ++i) {
        const std::string_view p = ops[i];
        if (p.starts_with('.') || p.starts_with('/') || p.find("://") != std::string_view::npos ||
            p.find('+') != std::string_view::npos || p.ends_with(".whl") || p.ends_with(".tar.gz"))
            return unknown("pip installs a package from a file or an address");
    }
    return known();
}

Classification place_npm(Words args) {
    const std::vector<std::string_view> ops = operands(args);
    if (ops.empty()) return known();
    // "config" alone, "config get" and "config list" only show settings. "config set" fails this
    // test, is not among the install verbs either, and ends in the unknown answer at the bottom.
    if (one_of(ops.front(), {"ls", "list", "view", "info", "outdated", "help", "search", "config", "root",
                             "prefix", "bin", "whoami", "ping", "doctor"}) &&
        !(ops.front() == "config" && ops.size() > 1 && ops[1] != "get" && ops[1] != "list"))
        return known();
    // A name from the registry passes. The ":" test takes in "https:", "git:" and "file:" forms
    // alike.
    if (one_of(ops.front(), {"install", "i", "ci", "add"})) {
        for (std::size_t i = 1; i < ops.size(); ++i)
            if (ops[i].starts_with('.') || ops[i].starts_with('/') ||
                ops[i].find(':') != std::string_view::npos)
                return unknown("npm installs a package from a folder or an address");
        return known();
    }
    return unknown("npm " + std::string(ops.front()) +
                   " runs the project's scripts or is not a verb the guard knows");
}

// Finds the verb with a loop of its own because many options take their value as a separate word.
Classification place_systemctl(Words args) {
    std::vector<std::string_view> ops;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        if (one_of(w,
                   {"-t", "-p", "-H", "-M", "-n", "-o", "-s", "--type", "--property", "--host", "--machine",
                    "--lines", "--output", "--signal", "--state", "--root", "--kill-whom", "--job-mode"})) {
            // Without this step "systemctl -t service list-units" would take "service" for the
            // verb. "--type=service" is one word, does not match the list, and is dropped as an
            // option.
            ++i;
            continue;
        }
        if (!is_option(w)) ops.push_back(w);
    }
    // systemctl without a verb lists the units.
    if (ops.empty()) return known();
    const std::string_view verb = ops.front();
    // Actions that change the state of units, such as stop, disable or mask, are here beside the
    // queries: they can be reversed by another verb and remove no data. Verbs that do are in the
    // lists below.
    if (one_of(verb, {"status",
                      "show",
                      "cat",
                      "list-units",
                      "list-unit-files",
                      "list-sockets",
                      "list-timers",
                      "list-jobs",
                      "list-dependencies",
                      "list-machines",
                      "is-active",
                      "is-enabled",
                      "is-failed",
                      "is-system-running",
                      "help",
                      "get-default",
                      "show-environment",
                      "start",
                      "stop",
                      "restart",
                      "reload",
                      "try-restart",
                      "reload-or-restart",
                      "try-reload-or-restart",
                      "condrestart",
                      "force-reload",
                      "enable",
                      "disable",
                      "reenable",
                      "daemon-reload",
                      "daemon-reexec",
                      "mask",
                      "unmask",
                      "kill",
                      "reset-failed",
                      "preset",
                      "freeze",
                      "thaw"}))
        return known();
    if (one_of(verb,
               {"poweroff", "reboot", "halt", "kexec", "suspend", "hibernate", "hybrid-sleep",
                "suspend-then-hibernate", "rescue", "emergency", "isolate", "soft-reboot", "switch-root"}))
        return discards("takes the machine down or out of its normal state");
    if (one_of(verb, {"clean", "revert"}))
        return discards("deletes a unit's state, cache, logs or local changes");
    return unknown("systemctl " + std::string(verb) + " is not a verb the guard knows");
}

// Reads every argument into a mode letter and three flags, then decides at the end, because the
// options that make an extraction keep old files may come after the one that asks for it.
Classification place_tar(Words args) {
    char mode = 0;
    bool keeps_old = false;
    bool to_stdout = false;
    bool archive_file = false;
    // The same letters serve the old style and the dashed one. If a cluster holds several mode
    // letters, the last one stands.
    const auto modes = [&](std::string_view cluster) {
        for (char c : cluster) {
            if (std::string_view("cxtruAd").find(c) != std::string_view::npos) mode = c;
            if (c == 'k') keeps_old = true;
            if (c == 'O') to_stdout = true;
            if (c == 'f') archive_file = true;
            if (c == 'I' || c == 'F') mode = '!';
        }
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        // In the old style only the first argument may be a cluster without a dash, as in "tar xf
        // a.tar". Later words without one are members or files.
        if (i == 0 && !w.starts_with('-')) {
            modes(w);
            continue;
        }
        if (long_opt(w, "remove-files")) return discards("deletes the files it archives");
        if (long_opt(w, "delete")) return discards("deletes members of the archive");
        if (long_opt(w, "to-command") || long_opt(w, "use-compress-program") ||
            long_opt(w, "checkpoint-action") || long_opt(w, "info-script") ||
            long_opt(w, "new-volume-script") || long_opt(w, "rsh-command") || long_opt(w, "rmt-command") ||
            long_opt(w, "index-file"))
            return unknown("tar runs a program or writes a file it is given");
        // Long options fill the same variables as the letters, so "--extract --keep-old-files" and
        // "-xk" reach the same case below.
        if (long_opt(w, "create")) mode = 'c';
        if (long_opt(w, "extract") || long_opt(w, "get")) mode = 'x';
        if (long_opt(w, "list")) mode = 't';
        if (long_opt(w, "append") || long_opt(w, "update")) mode = 'r';
        if (long_opt(w, "keep-old-files") || long_opt(w, "skip-old-files")) keeps_old = true;
        if (long_opt(w, "to-stdout")) to_stdout = true;
        if (long_opt(w, "file")) archive_file = true;
        if (long_opt(w, "overwrite") || long_opt(w, "recursive-unlink") || long_opt(w, "unlink-first"))
            return unknown("tar writes over files");
        if (w.size() > 1 && w[0] == '-' && w[1] != '-') modes(w.substr(1));
    }
    switch (mode) {
        case 't':
        case 'd':
            return known();
        // Extraction is known only when it leaves existing files alone or prints to the output.
        // "tar xkf a.tar" sets keeps_old and passes, "tar xf a.tar" asks.
        case 'x':
            if (keeps_old || to_stdout) return known();
            return unknown("tar extracts over files that may exist");
        case 'r':
        case 'u':
        case 'A':
            return known();
        // "tar czf a.tgz dir" sets mode "c" and archive_file, so it asks, since an existing a.tgz
        // would be replaced. Without an archive file named, creation passes.
        case 'c':
            return archive_file ? unknown("tar writes an archive over a file that may exist") : known();
        default:
            return unknown("tar is not given a mode the guard knows");
    }
}

// curl reading an address to its output: only options known to write no file and send no data.
Classification place_curl(Words args) {
    // Works by admission: an option must be in one of the three groups below, or the call asks.
    // Words that are not options are taken as addresses or their like and passed over.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        if (!is_option(w)) continue;
        if (one_of(w, {"-H",
                       "-A",
                       "-m",
                       "-w",
                       "-x",
                       "-e",
                       "-r",
                       "--header",
                       "--user-agent",
                       "--max-time",
                       "--connect-timeout",
                       "--retry",
                       "--retry-delay",
                       "--retry-max-time",
                       "--resolve",
                       "--write-out",
                       "--proxy",
                       "--referer",
                       "--range",
                       "--max-redirs",
                       "--cacert",
                       "--interface",
                       "--limit-rate",
                       "--max-filesize",
                       "--noproxy"})) {
            // For options such as -H a value that begins with "@" names a file to read from, so
            // its content is not visible in the command.
            if (i + 1 < args.size() && args[i + 1].starts_with('@'))
                return unknown("curl reads an option from a file");
            // Steps over the value, so that one which begins with "-" is not judged as an option.
            ++i;
            continue;
        }
        if (one_of(
                w,
                {"--silent",  "--show-error", "--fail",           "--location",          "--head",
                 "--include", "--verbose",    "--insecure",       "--compressed",        "--ipv4",
                 "--ipv6",    "--get",        "--fail-with-body", "--no-progress-meter", "--http1.1",
                 "--http2",   "--globoff",    "--no-buffer",      "--progress-bar",      "--no-keepalive"}))
            continue;
        // Each letter of a short cluster must be on the list: "-fsSL" passes, while "-sSLo" asks
        // because of the "o", which names an output file.
        if (w[1] != '-' && w.find_first_not_of("sSfLIivk46G#gN", 1) == std::string_view::npos) continue;
        return unknown("curl is given an option that may write a file or send data");
    }
    return known();
}

// wget writing a new file (never over one) or to its output.
Classification place_wget(Words args) {
    // With no options wget picks a new name such as "page.html.1" when the file exists, so a plain
    // download is known. As with curl, an option outside the lists asks.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        if (!is_option(w)) continue;
        // "-" as the value means the standard output. With a file name instead, "-O" matches
        // nothing below and reaches the unknown answer at the end of the loop.
        if (w == "-O" && i + 1 < args.size() && args[i + 1] == "-") {
            ++i;
            continue;
        }
        if (one_of(w, {"-t", "-T", "-U", "--tries", "--timeout", "--user-agent", "--header"})) {
            ++i;
            continue;
        }
        if (one_of(w, {"-q", "-nv", "-nc", "-S", "-4", "-6", "--quiet", "--no-verbose", "--no-clobber",
                       "--server-response", "--spider", "--no-check-certificate", "--inet4-only",
                       "--inet6-only", "-O-", "--output-document=-", "-qO-", "-qO", "--show-progress"})) {
            // A cluster ending in "O" takes the next word as its file: "wget -qO - address" passes
            // and "wget -qO page.html address" asks, as it does when nothing follows.
            if (w == "-qO" && i + 1 < args.size() && args[i + 1] == "-")
                ++i;
            else if (w == "-qO")
                return unknown("wget writes over a file");
            continue;
        }
        return unknown("wget is given an option that may write over a file or send data");
    }
    return known();
}

Classification place_copy(std::string_view name, Words args) {
    // No clobbering, asking first, or a backup of what is written over; "--update" alone writes
    // over older files.
    const bool keeps = any(args, [](std::string_view w) {
        // An "f" in the same cluster cancels the letters, since forcing can undo the asking: "-in"
        // counts as keeping, "-if" does not.
        return long_opt(w, "no-clobber") || w == "--update=none" || w == "--update=none-fail" ||
               long_opt(w, "interactive") || w.starts_with("--backup") ||
               (short_with(w, "nib") && w.find('f') == std::string_view::npos);
    });
    // The reverse of cp and mv: ln refuses by itself to replace an existing name, so only the
    // forced form asks.
    if (name == "ln") {
        if (any(args, [](std::string_view w) { return short_with(w, "f") || long_opt(w, "force"); }))
            return unknown("ln -f writes over a file that may exist");
        return known();
    }
    if (keeps) return known();
    return unknown(std::string(name) + " may write over a file that exists (cp -n and mv -n do not)");
}

}  // namespace

// Goes down a chain of names in which the first match returns, so a program that needs an option
// looked at must be tested before any broader group that holds it. A name that matches nothing
// ends as unknown, which makes a new program ask until it gets an entry here.
Classification place_program(std::string_view name, Words args, bool more_args, int depth, bool expands) {
    // Wraps results that depend on the arguments. When more are to come that are not in the
    // command, a known result is raised to unknown, because one of them could be the option that
    // writes or deletes. A result already at unknown or above keeps its own, more exact reason.
    const auto needs_seen_args = [&](Classification c) {
        if (more_args && c.level < DangerLevel::unknown)
            return unknown(std::string(name) + " is handed arguments the guard cannot see");
        return c;
    };
    // Stands before the reads_only test, which would accept "file" with any options.
    if (name == "file" &&
        any(args, [](std::string_view w) { return short_with(w, "C") || long_opt(w, "compile"); }))
        return unknown("file -C writes a compiled magic file");
    // Not wrapped in needs_seen_args: for these programs further arguments are only more things to
    // read. "env" is the exception, since with arguments it may start another program.
    if (reads_only(name)) {
        if (name == "env" && !args.empty()) return unknown("env runs a program");
        return known();
    }
    if (shell_state(name)) return known();
    if (name == "tree") {
        if (any(args, [](std::string_view w) { return w == "-o" || w.starts_with("-o"); }))
            return unknown("tree writes its listing over a file");
        return known();
    }
    // Unseen arguments do not matter here either: touch changes times or makes an empty file, and
    // rmdir refuses a folder that is not empty.
    if (one_of(name, {"mkdir", "touch", "rmdir"})) return known();
    if (one_of(name, {"rm", "unlink"})) return discards(name == "rm" ? "deletes files" : "deletes a file");
    // Without "of=" dd writes to its standard output. An "of=" might still be among the arguments
    // not shown, hence the wrapped result.
    if (name == "dd") {
        if (any(args, [](std::string_view w) { return w.starts_with("of="); }))
            return discards("writes over its output file");
        return needs_seen_args(known());
    }
    if (one_of(name, {"shred", "wipefs", "blkdiscard"})) return discards("irreversibly destroys data");
    if (name.starts_with("mkfs") || one_of(name, {"mke2fs", "mkswap", "mkdosfs", "mkntfs"}))
        return discards("formats a filesystem");
    if (name == "truncate") return discards("empties or cuts files");
    if (one_of(name, {"halt", "poweroff", "shutdown", "reboot"})) return discards("takes the machine down");
    if (one_of(name, {"userdel", "deluser", "groupdel", "delgroup", "vgremove", "lvremove", "pvremove"}))
        return discards("removes an account or a volume");
    if (one_of(name,
               {"sh",          "bash",    "dash", "zsh",     "fish",    "ksh",     "mksh",    "csh",
                "tcsh",        "busybox", "su",   "python",  "python2", "python3", "pypy",    "pypy3",
                "perl",        "ruby",    "node", "nodejs",  "deno",    "bun",     "php",     "lua",
                "luajit",      "tclsh",   "wish", "Rscript", "pwsh",    "expect",  "irb",     "osascript",
                "gawk-script", "watch",   "ssh",  "script",  "screen",  "tmux",    "nohup-sh"}) ||
        (name.starts_with("python") &&
         name.find_first_not_of("python0123456789.") == std::string_view::npos)) {
        // Every argument has to be one of these: "python3 x.py --version" runs x.py. The test for
        // empty comes first because all_of is true for an empty list, and an interpreter without
        // arguments runs what it reads from its input.
        if (!args.empty() && std::all_of(args.begin(), args.end(), [](std::string_view w) {
                return one_of(w, {"--version", "-V", "--help"});
            }))
            return known();
        return unknown(args.empty() ? std::string(name) + " runs the code it reads from its input"
                                    : std::string(name) + " runs code it is given");
    }
    if (one_of(name, {"awk", "gawk", "mawk", "nawk"})) return needs_seen_args(place_awk(args));
    if (name == "sed") return needs_seen_args(place_sed(args));
    if (name == "find") return needs_seen_args(place_find(args, depth, expands));
    if (one_of(name, {"apt", "apt-get", "aptitude", "dnf", "yum", "apk", "zypper", "pacman"}))
        return needs_seen_args(place_package_manager(name, args));
    if (one_of(name, {"pip", "pip3"})) return needs_seen_args(place_pip(args));
    if (name == "npm") return needs_seen_args(place_npm(args));
    if (name == "systemctl") return needs_seen_args(place_systemctl(args));
    if (name == "service") {
        const std::vector<std::string_view> ops = operands(args);
        // Accepts no operands, or exactly a service and a listed action, as in "service nginx
        // restart". Any other count asks, since a further word would go to the service's own
        // script.
        if (ops.empty() || (ops.size() == 2 && one_of(ops[1], {"start", "stop", "restart", "reload", "status",
                                                               "force-reload", "try-restart"})))
            return needs_seen_args(known());
        return unknown("service is given an action the guard does not know");
    }
    if (one_of(name,
               {"chmod", "chown", "chgrp", "kill", "pkill", "killall", "date", "hostname", "hostnamectl",
                "timedatectl", "sysctl", "dmesg", "ip", "less", "more", "man", "journalctl"})) {
        // Pagers accept commands after "+" and through options, so only plain names pass.
        if (one_of(name, {"less", "more", "man"}) &&
            any(args, [](std::string_view w) { return w.starts_with('+') || is_option(w); }))
            return unknown("a pager's option can run a command");
        // "exec" is looked for at any position, because it follows another word in "ip netns
        // exec".
        if (name == "ip" &&
            any(args, [](std::string_view w) { return w == "exec" || w == "-b" || w == "-batch"; }))
            return unknown("ip runs a command or a batch file");
        if (name == "journalctl" && any(args, [](std::string_view w) {
                return long_opt(w, "vacuum-size") || long_opt(w, "vacuum-time") ||
                       long_opt(w, "vacuum-files");
            }))
            return discards("deletes journal files");
        if (name == "dmesg" && any(args, [](std::string_view w) {
                return short_with(w, "cC") || long_opt(w, "clear") || long_opt(w, "read-clear");
            }))
            return discards("clears the kernel's message buffer");
        // What is left of this group changes modes, processes or settings, or only shows them, and
        // leaves file contents in place.
        return needs_seen_args(known());
    }
    if (one_of(name, {"cp", "mv", "ln"})) return place_copy(name, args);
    if (name == "tee") {
        const std::vector<std::string_view> ops = operands(args);
        const bool appends =
            any(args, [](std::string_view w) { return short_with(w, "a") || long_opt(w, "append"); });
        // Tested before the operands: even if the visible ones are all streams, a file handed over
        // later would be written.
        if (more_args) return unknown("tee is handed files the guard cannot see");
        // With -a nothing is overwritten, so any operand passes. Without it only the four streams
        // listed do, and a tee with no operands just copies its input on.
        for (std::string_view op : ops)
            if (!appends && !one_of(op, {"/dev/null", "/dev/stdout", "/dev/stderr", "/dev/tty"}))
                return unknown("tee may write over a file that exists");
        return known();
    }
    if (name == "sort") {
        // The prefix test takes in the attached form "-oresult" as well as "-o result".
        if (any(args, [](std::string_view w) {
                return w.starts_with("-o") || long_opt(w, "output") || long_opt(w, "compress-program");
            }))
            return unknown("sort writes a file or runs a program it is given");
        return needs_seen_args(known());
    }
    if (name == "uniq") {
        // uniq's first operand is its input and the second is its output, so "uniq a b" writes b.
        // An argument not shown could be that second one, which is why more_args asks at once.
        if (operands(args).size() > 1 || more_args) return unknown("uniq writes its second operand");
        return known();
    }
    if (name == "tar") return needs_seen_args(place_tar(args));
    if (name == "zip") {
        if (any(args, [](std::string_view w) { return short_with(w, "m") || long_opt(w, "move"); }))
            return discards("deletes the files it archives");
        if (any(args, [](std::string_view w) { return w == "-d" || long_opt(w, "delete"); }))
            return discards("deletes members of the archive");
        if (any(args, [](std::string_view w) { return w == "-TT" || long_opt(w, "unzip-command"); }))
            return unknown("zip runs a program it is given");
        // Otherwise zip adds to an archive or makes a new one and keeps the files it packs.
        return needs_seen_args(known());
    }
    if (name == "unzip") {
        // Without -o unzip asks before it replaces a file.
        if (any(args, [](std::string_view w) { return short_with(w, "o"); }))
            return unknown("unzip -o writes over files");
        return needs_seen_args(known());
    }
    if (one_of(name, {"gzip", "gunzip", "bzip2", "bunzip2", "xz", "unxz", "zstd", "unzstd"})) {
        // Without -f these programs ask or refuse when the output file exists. The packed or
        // unpacked file carries the same data on.
        if (any(args, [](std::string_view w) { return short_with(w, "f") || long_opt(w, "force"); }))
            return unknown(std::string(name) + " -f writes over files");
        return needs_seen_args(known());
    }
    if (name == "curl") return needs_seen_args(place_curl(args));
    if (name == "wget") return needs_seen_args(place_wget(args));
    if (name == "history") {
        // Alone it prints the list. Any argument asks, even a mere count such as "history 20",
        // because others clear, write or run entries.
        if (args.empty()) return known();
        return unknown("history changes or replays the shell's history");
    }
    if (name == "crontab") {
        // Tested first, so -r decides even when -u and a user name stand beside it.
        if (any(args, [](std::string_view w) { return short_with(w, "r"); }))
            return discards("removes every scheduled job");
        // -l lists; -e edits in an editor, which the user sees.
        if (!args.empty() &&
            std::all_of(args.begin(), args.end(),
                        [](std::string_view w) { return short_with(w, "lue") || !is_option(w); }) &&
            any(args, [](std::string_view w) { return short_with(w, "le"); }))
            return known();
        // Reached by "crontab file", which replaces the whole table, and by a bare "crontab".
        // "crontab -u bob -l" has returned above: its words are allowed options or a plain name,
        // and one of them lists.
        return unknown("crontab replaces or edits the scheduled jobs");
    }
    // From here on the programs have verbs or languages of their own and are judged by a function
    // each. The chain adds just the rule about arguments that are not shown.
    if (name == "git") return needs_seen_args(place_git(args));
    if (one_of(name, {"docker", "podman", "nerdctl", "docker-compose", "podman-compose"}))
        return needs_seen_args(place_containers(name, args));
    if (one_of(name, {"kubectl", "oc"})) return needs_seen_args(place_kubectl(args));
    if (one_of(name, {"tofu", "terraform"})) return needs_seen_args(place_tofu(args));
    if (name == "helm") return needs_seen_args(place_helm(args));
    if (name == "psql") return needs_seen_args(place_psql(args));
    if (one_of(name, {"mysql", "mariadb"})) return needs_seen_args(place_mysql(args));
    if (name == "sqlite3") return needs_seen_args(place_sqlite(args));
    if (name == "redis-cli") return needs_seen_args(place_redis(args));
    if (one_of(name, {"eval", "source", ".", "exec"}))
        return unknown(std::string(name) + " runs text that is not in the command");
    // The default is to ask, so forgetting a program costs a question and does not let it through.
    return unknown(std::string(name) + " is a program the guard does not know");
}

}  // namespace quorv::guard::placing

// git's verbs, read after its global options (-C DIR, -c NAME=VALUE, --git-dir, ...): the ones that
// keep work are known, the ones that discard it are destructive, aliases and the rest unknown.
#include <string>
#include <string_view>
#include <vector>

#include "guard/placing.hpp"

namespace quorv::guard::placing {

namespace {

// git takes any unambiguous abbreviation of a long option ("--har" is --hard).
bool opt(std::string_view word, std::string_view full) {
    return long_opt(word, full, 1);
}

// Expects the words after the verb. Options that write files or run programs are tested first,
// then the large list of known verbs with its exceptions, then verbs with rules of their own; what
// matches nothing ends as unknown.
Classification verb_rule(std::string_view verb, Words args) {
    const std::vector<std::string_view> ops = operands(args);
    const auto has = [&](auto&& pred) { return any(args, pred); };
    const auto force = [](std::string_view w) { return short_with(w, "f") || opt(w, "force"); };
    // Must come before the verbs, because it also holds for those listed as known: "git diff
    // --output=x" writes a file and "git fetch --upload-pack=prog" names a program to run.
    if (has([](std::string_view w) {
            return opt(w, "output") || opt(w, "open-files-in-pager") || w == "-O" || opt(w, "exec") ||
                   opt(w, "upload-pack") || opt(w, "receive-pack") || opt(w, "extcmd") || opt(w, "tool");
        }))
        return unknown("git " + std::string(verb) + " writes a file or runs a program it is given");
    if (one_of(verb, {"status",
                      "log",
                      "diff",
                      "show",
                      "shortlog",
                      "describe",
                      "blame",
                      "annotate",
                      "grep",
                      "ls-files",
                      "ls-remote",
                      "ls-tree",
                      "rev-parse",
                      "rev-list",
                      "cat-file",
                      "show-ref",
                      "show-branch",
                      "whatchanged",
                      "cherry",
                      "range-diff",
                      "name-rev",
                      "merge-base",
                      "count-objects",
                      "fsck",
                      "verify-commit",
                      "verify-tag",
                      "help",
                      "version",
                      "var",
                      "check-ignore",
                      "check-attr",
                      "for-each-ref",
                      "fetch",
                      "pull",
                      "clone",
                      "add",
                      "commit",
                      "merge",
                      "rebase",
                      "cherry-pick",
                      "revert",
                      "init",
                      "am",
                      "apply",
                      "format-patch",
                      "archive",
                      "bundle",
                      "notes",
                      "switch",
                      "mv",
                      "stage",
                      "sparse-checkout",
                      "maintenance",
                      "pack-refs",
                      "repack",
                      "bisect"})) {
        // The list above looks at the verb alone. The tests from here to the last return pick out
        // the options that lose work or run a command, so a new exception must stand before that
        // return.
        if (verb == "switch" && has([&](std::string_view w) {
                return force(w) || opt(w, "discard-changes") || w == "-C" || opt(w, "force-create");
            }))
            return discards("discards uncommitted changes or resets a branch");
        if (verb == "mv" && has(force)) return discards("writes over files that exist");
        if (verb == "bisect" && !ops.empty() && ops.front() == "run")
            return unknown("git bisect run runs a command");
        if (verb == "merge" && has([](std::string_view w) { return opt(w, "abort"); }))
            return discards("discards the merge and the changes in progress");
        // The short -x is what this has to catch; a long --exec has already returned at the top.
        if (verb == "rebase" && has([](std::string_view w) { return opt(w, "exec") || short_with(w, "x"); }))
            return unknown("git rebase runs a command");
        return known();
    }
    if (verb == "checkout") {
        // What is lost depends on answers given while it runs. Because this comes before the
        // separator test, "git checkout -p -- a.c" is unknown and not destructive.
        if (has([](std::string_view w) { return w == "-p" || opt(w, "patch"); }))
            return unknown("git checkout -p discards what is chosen next");
        // Words after "--" are paths, and checking out paths writes over their uncommitted
        // changes.
        const bool separator = std::find(args.begin(), args.end(), std::string_view("--")) != args.end();
        if (separator || has(force) || has([](std::string_view w) {
                return w == "-B" || opt(w, "ours") || opt(w, "theirs") || opt(w, "merge");
            }))
            return discards("discards uncommitted changes");
        // Creating a branch keeps the changes in the working tree. This must follow the force
        // test, so that "git checkout -f -b x" stays destructive.
        if (has([](std::string_view w) { return w == "-b" || w == "--orphan" || opt(w, "track"); }) ||
            ops.empty())
            return known();
        if (ops.size() == 1) {
            // A dot or a slash is read as a path, so a branch called feature/login is placed as
            // destructive too. A plain name such as main could be a branch or a file and is
            // unknown.
            if (ops.front() == "." || ops.front().find('/') != std::string_view::npos)
                return discards("discards uncommitted changes");
            return unknown("git checkout of one name may name files, whose changes it discards");
        }
        // With two or more operands, as in "git checkout HEAD~1 a.c", the later ones are paths
        // whose contents are replaced.
        return discards("discards uncommitted changes");
    }
    if (verb == "restore") {
        const bool worktree =
            has([](std::string_view w) { return short_with(w, "W") || opt(w, "worktree"); });
        const bool staged = has([](std::string_view w) { return short_with(w, "S") || opt(w, "staged"); });
        // With --staged alone only the index is rewritten and the files stay as they are. Without
        // it, or with --worktree beside it, the files themselves are written over.
        if (staged && !worktree) return known();
        return discards("discards uncommitted changes");
    }
    if (verb == "reset") {
        // A plain, --soft or --mixed reset leaves the working files alone, which is why only these
        // two options count.
        if (has([](std::string_view w) { return opt(w, "hard") || opt(w, "merge"); }))
            return discards("discards uncommitted work");
        if (has([](std::string_view w) { return w == "-p" || opt(w, "patch"); }))
            return unknown("git reset -p takes what is chosen next");
        return known();
    }
    if (verb == "clean") {
        // A dry run only lists files, but together with -i files can still be deleted. Without -n
        // the command is destructive even when -f is absent, since the setting clean.requireForce
        // can be turned off.
        if (has([](std::string_view w) { return short_with(w, "n") || opt(w, "dry-run"); }) &&
            !has([](std::string_view w) { return short_with(w, "i") || opt(w, "interactive"); }))
            return known();
        return discards("deletes untracked files");
    }
    if (verb == "stash") {
        // A bare "git stash" saves the changes as push does.
        if (ops.empty()) return known();
        if (one_of(ops.front(), {"drop", "clear"})) return discards("drops stashed work");
        if (one_of(ops.front(),
                   {"list", "show", "push", "save", "apply", "pop", "branch", "create", "store"}))
            return known();
        return unknown("git stash " + std::string(ops.front()) + " is not a verb the guard knows");
    }
    if (verb == "branch" || verb == "tag") {
        const bool deletes = has([](std::string_view w) { return short_with(w, "dD") || opt(w, "delete"); });
        // Git refuses to delete an unmerged branch with -d, so "git branch -d x" passes on to
        // known. -D, or -d together with force, skips that check and is destructive.
        if (verb == "branch" && deletes &&
            (has(force) || has([](std::string_view w) { return short_with(w, "D"); })))
            return discards("deletes a branch with work no other branch holds");
        // Git has no merge check for tags, so any deletion counts.
        if (verb == "tag" && deletes) return discards("deletes a tag");
        // -M and -C are the forced rename and copy, which replace an existing branch; on a tag,
        // force points an existing name at another object.
        if (has(force) || has([](std::string_view w) { return short_with(w, "MC"); }))
            return discards(verb == "branch" ? "writes over a branch" : "moves a tag");
        return known();
    }
    if (verb == "push") {
        if (has([](std::string_view w) {
                return short_with(w, "fd") || opt(w, "force") || opt(w, "force-with-lease") ||
                       opt(w, "force-if-includes") || opt(w, "delete") || opt(w, "mirror") || opt(w, "prune");
            }))
            return discards("overwrites or deletes history on the remote");
        // Starts at 1 because the first operand is the remote. In "git push origin +main" the plus
        // forces the update, and in "git push origin :old" the empty source deletes the branch
        // old.
        for (std::size_t i = 1; i < ops.size(); ++i)
            if (ops[i].starts_with('+') || ops[i].starts_with(':'))
                return discards("overwrites or deletes history on the remote");
        return known();
    }
    if (verb == "rm") {
        // Without force git refuses to remove a file whose changes are not committed.
        if (has(force)) return discards("deletes files with changes no commit holds");
        return known();
    }
    if (verb == "remote") {
        if (ops.empty() || one_of(ops.front(), {"show", "get-url", "add", "rename", "set-url", "update",
                                                "set-head", "set-branches", "remove", "rm", "prune"}))
            return known();
        return unknown("git remote " + std::string(ops.front()) + " is not a verb the guard knows");
    }
    // Reading is known in three forms: a listing option, a single key as in "git config
    // user.name", or the verbs get and list. "git config core.pager less" has two operands, so it
    // sets a value and is unknown.
    if (verb == "config") {
        // A setting can make later git commands run a program (core.pager, alias.*, core.hooksPath).
        if (has([](std::string_view w) {
                return one_of(w, {"--get", "--get-all", "--get-regexp", "-l", "--list", "--show-origin",
                                  "--show-scope", "--name-only", "--get-urlmatch"});
            }) ||
            (ops.size() == 1 && ops.front().find('=') == std::string_view::npos) ||
            (!ops.empty() && one_of(ops.front(), {"get", "list"})))
            return known();
        return unknown("a git setting can make later git commands run a program");
    }
    if (verb == "worktree") {
        if (ops.empty() || one_of(ops.front(), {"list", "add", "prune", "lock", "unlock", "move", "repair"}))
            return known();
        if (ops.front() == "remove")
            return has(force) ? discards("deletes a working tree with its changes") : known();
        return unknown("git worktree " + std::string(ops.front()) + " is not a verb the guard knows");
    }
    if (verb == "gc") {
        // A plain gc spares unreachable objects that are still recent; these two options take that
        // delay away.
        if (has([](std::string_view w) { return w.starts_with("--prune=now") || w == "--prune=all"; }))
            return discards("deletes unreachable commits");
        return known();
    }
    if (verb == "reflog") {
        // The reflog is often the only way back to commits that no branch reaches. Showing it,
        // with or without the verb, is known.
        if (!ops.empty() && one_of(ops.front(), {"expire", "delete", "drop"}))
            return discards("deletes the record of past commits");
        return known();
    }
    if (one_of(verb, {"prune", "filter-branch", "filter-repo", "replace"}))
        return discards("deletes or rewrites history");
    // Without -d this verb matches nothing further down and ends as unknown.
    if (verb == "update-ref" && has([](std::string_view w) { return w == "-d"; }))
        return discards("deletes a ref");
    if (verb == "submodule") {
        if (ops.empty() ||
            one_of(ops.front(), {"status", "summary", "init", "update", "sync", "add", "absorbgitdirs"}))
            return known();
        // Without force git refuses when the submodule has local changes.
        if (ops.front() == "deinit")
            return has(force) ? discards("deletes submodule working trees") : known();
        // "git submodule foreach" ends here, since its operand is a command to run.
        return unknown("git submodule " + std::string(ops.front()) +
                       " runs a command or is not a verb the guard knows");
    }
    // What an alias stands for is kept in git's settings and cannot be read from the command.
    return unknown("git " + std::string(verb) + " is an alias or a verb the guard does not know");
}

}  // namespace

Classification place_git(Words args) {
    // Records that a global option changed a setting or the place git takes its programs from; it
    // is applied only after the verb has been placed.
    bool settings = false;
    std::size_t i = 0;
    while (i < args.size() && is_option(args[i])) {
        const std::string_view w = args[i];
        // The value is the next word: in "-C repo -c a.b=c status" the index goes 0, 2, 4 and
        // stops at status. The forms joined with '=' are one word and are read further down.
        if (one_of(w, {"-C", "--git-dir", "--work-tree", "--namespace", "--super-prefix"})) {
            i += 2;
            continue;
        }
        if (w == "-c") {
            settings = true;
            i += 2;
            continue;
        }
        // A separate "-c" has been handled above, so its test here sees only joined spellings such
        // as "-ca.b=c", which take one word.
        if (w.starts_with("--config-env") || w.starts_with("--exec-path") || w.starts_with("-c")) {
            settings = true;
            ++i;
            continue;
        }
        if (w.starts_with("--git-dir=") || w.starts_with("--work-tree=") || w.starts_with("--namespace=") ||
            one_of(w, {"-p", "--paginate", "-P", "--no-pager", "--bare", "--no-replace-objects",
                       "--literal-pathspecs", "--glob-pathspecs", "--noglob-pathspecs", "--icase-pathspecs",
                       "--no-optional-locks", "--no-advice"})) {
            ++i;
            continue;
        }
        // With these git prints something and exits, so the words after them are not placed.
        if (one_of(w, {"--version", "--help", "-h", "--html-path", "--man-path", "--info-path"}))
            return known();
        return unknown("git is given an option the guard does not know");
    }
    // Must come before args[i] is read; the index can also lie past the end when the last option
    // lacks its value.
    if (i >= args.size()) return known();
    Classification verb = verb_rule(args[i], args.subspan(i + 1));
    // Raises the level and never lowers it: "git -c a.b=c status" becomes unknown, while "git -c
    // a.b=c reset --hard" stays destructive with its own reason.
    if (settings && verb.level < DangerLevel::destructive)
        return unknown("a setting given on git's command line can make it run a program");
    return verb;
}

}  // namespace quorv::guard::placing

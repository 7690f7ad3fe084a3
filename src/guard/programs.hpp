// Placing each simple command by the programs the guard knows. A command is placed only when its
// program is in the table (read after assignments, redirections and the wrappers' own options:
// sudo, doas, env, nice, ionice, timeout, nohup, stdbuf, command, exec, time, xargs) and its
// subcommand and options are ones the table knows for it: what keeps data (reading, listing,
// installing packages, starting and restarting services, making folders, git verbs that keep work,
// container and Kubernetes reads and restarts, ...) is known and harmless; the known discards of
// those programs (git clean, checkout --, restore, reset --hard, stash drop, branch -D, push
// --force; tar --remove-files; zip -m; DELETE, UPDATE, DROP and TRUNCATE through psql, mysql or
// sqlite3; redis-cli FLUSH*; kubectl delete; docker and podman rm, rmi, prune; tofu destroy; rm;
// dd of=; ...) are destructive. Whatever else stands there is unknown: a program not in the table,
// a script file, code handed to a shell or an interpreter (sh -c, bash, python, perl, ruby, node,
// php, lua, awk with system), a pipe into one, xargs handing arguments to a program whose effect
// depends on them, an output redirection that may write over a file. Every command of a list or
// pipeline is placed; the worst answer wins.
#pragma once

#include "guard/classify.hpp"
#include "guard/reading.hpp"

namespace quorv::guard {

// Destructive or unknown with a reason, or benign without one when every command is known and
// keeps data.
Classification place_commands(const ShellReading& reading);

}  // namespace quorv::guard

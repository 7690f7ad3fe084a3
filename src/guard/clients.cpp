// Container engines, Kubernetes, OpenTofu and Helm by their verbs; database clients by the SQL or
// the Redis command they are given.
#include <string>
#include <string_view>
#include <vector>

#include "guard/placing.hpp"

namespace quorv::guard::placing {

namespace {

// Changes only ASCII letters and takes no account of the locale; other bytes pass unchanged.
// place_redis compares against upper-case tables, so both words it looks up must come through here
// first.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The index of the first word that is not a global option, reading `valued` options with their
// value; none for an option not listed.
std::optional<std::size_t> past_globals(Words args, std::initializer_list<std::string_view> flags,
                                        std::initializer_list<std::string_view> valued) {
    std::size_t i = 0;
    // Stops at the first word that is not an option. With options alone the result is args.size(),
    // and a valued option left without its value gives one more than that, so callers must test
    // with >= before they index.
    while (i < args.size() && is_option(args[i])) {
        const std::string_view w = args[i];
        if (one_of(w, flags)) {
            ++i;
            continue;
        }
        bool matched = false;
        for (std::string_view v : valued) {
            if (w == v) {
                // The value is a word of its own: in "-f a.yml up" the index goes from 0 to 2, and
                // a.yml is not taken for the verb.
                i += 2;
                matched = true;
                break;
            }
            // The value is joined with '=', so one word is read. The character after the name must
            // be '=': "--file=a.yml" matches, while "-fa.yml" matches neither form and ends as an
            // option not listed.
            if (w.starts_with(v) && w.size() > v.size() && w[v.size()] == '=') {
                ++i;
                matched = true;
                break;
            }
        }
        // Whether an unlisted option takes a value is not known, so where the verb stands would be
        // a guess. Callers turn this into unknown.
        if (!matched) return std::nullopt;
    }
    return i;
}

// Serves both a program whose name ends in "-compose" and the compose verb of an engine; in both
// cases args begins right after that word. The place is decided by the verb alone.
Classification compose(Words args) {
    const auto at = past_globals(args, {"--dry-run", "--compatibility", "--all-resources"},
                                 {"-f", "--file", "-p", "--project-name", "--profile", "--env-file",
                                  "--project-directory", "--ansi", "--parallel", "--progress"});
    if (!at) return unknown("compose is given an option the guard does not know");
    // Global options without a verb start nothing. The >= also covers an option whose value is
    // absent.
    if (*at >= args.size()) return known();
    const std::string_view verb = args[*at];
    const Words rest = args.subspan(*at + 1);
    if (one_of(verb, {"down", "rm"})) return discards("removes containers, and with them what they hold");
    if (one_of(verb, {"ps", "logs", "config", "ls", "top", "images", "restart", "start", "stop", "pull",
                      "version", "port", "events", "pause", "unpause"}))
        return known();
    (void)rest;
    // Verbs such as up, run, exec and build end here, since what they run is named in the compose
    // file or the images.
    return unknown("compose " + std::string(verb) + " runs containers or is not a verb the guard knows");
}

}  // namespace

// The global options have to be read with their values before the verb is looked for: in "docker
// --context rm ps" the word rm is a context name, the verb is ps, and the command is known.
Classification place_containers(std::string_view name, Words args) {
    if (name.ends_with("-compose")) return compose(args);
    const auto at =
        past_globals(args, {"-D", "--debug", "--tls", "--tlsverify", "--remote", "-r", "--version", "-v"},
                     {"--context",
                      "-c",
                      "-H",
                      "--host",
                      "-l",
                      "--log-level",
                      "--config",
                      "--tlscacert",
                      "--tlscert",
                      "--tlskey",
                      "--connection",
                      "--url",
                      "--root",
                      "--runroot",
                      "--storage-driver",
                      "--cgroup-manager",
                      "--events-backend",
                      "--identity",
                      "--tmpdir",
                      "--network-cmd-path",
                      "--runtime"});
    if (!at) return unknown(std::string(name) + " is given an option the guard does not know");
    if (*at >= args.size()) return known();
    std::string_view verb = args[*at];
    Words rest = args.subspan(*at + 1);
    // compose has global options of its own, so it reads the remaining words afresh. "docker
    // --debug compose -p app down" gives index 1 here and index 2 in compose, where down is
    // destructive.
    if (verb == "compose") return compose(rest);
    // "docker container rm", "docker image prune", "podman volume rm": the object, then its verb.
    const bool object = one_of(verb, {"container", "image", "volume", "network", "system", "builder", "pod",
                                      "buildx", "manifest", "secret", "machine", "context"});
    // Keeps the first word for the message, because verb is replaced below when that word is an
    // object: "docker volume create" is then reported with both words.
    std::string_view what = verb;
    if (object) {
        const std::vector<std::string_view> ops = operands(rest);
        if (ops.empty()) return known();
        // From here "docker volume rm x" and "docker rm x" go through the same two lists. A verb
        // added to either list therefore counts for every object as well as on its own.
        verb = ops.front();
    }
    if (one_of(verb, {"rm", "rmi", "prune", "remove", "reset"}))
        return discards("removes containers, images or volumes, and what they hold");
    // Known is wider than read-only: stop, kill, tag and login change state and are still listed.
    // Verbs such as run, exec, build, cp and create are in neither list and fall through to
    // unknown.
    if (one_of(verb, {"ps",      "images", "ls",          "list",    "inspect", "logs",   "stats", "top",
                      "version", "info",   "port",        "diff",    "history", "search", "pull",  "restart",
                      "start",   "stop",   "pause",       "unpause", "kill",    "tag",    "df",    "events",
                      "wait",    "exists", "healthcheck", "login",   "logout",  "show",   "use"}))
        return known();
    return unknown(std::string(name) + " " + std::string(what) +
                   (object ? " " + std::string(verb) : std::string()) +
                   " runs code in a container or is not a verb the guard knows");
}

// Options may stand before or after the verb, so a single pass over all the words gathers the
// operands, and the verb is the first of them. "-n prod delete pod web" leaves delete, pod and
// web.
Classification place_kubectl(Words args) {
    std::vector<std::string_view> ops;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        // These options take the next word as their value, which must be skipped or it would be
        // read as an operand. A new option with a separate value belongs in this list. The joined
        // form "--namespace=prod" needs no entry: it is one word and is dropped as an option.
        if (one_of(w, {"-n",
                       "--namespace",
                       "--context",
                       "--kubeconfig",
                       "--cluster",
                       "--user",
                       "-s",
                       "--server",
                       "-v",
                       "--v",
                       "--as",
                       "--as-group",
                       "--request-timeout",
                       "-l",
                       "--selector",
                       "-o",
                       "--output",
                       "-c",
                       "--container",
                       "--since",
                       "--tail",
                       "-f",
                       "--filename",
                       "--field-selector",
                       "--sort-by",
                       "-L",
                       "--label-columns",
                       "--replicas",
                       "--timeout",
                       "--grace-period"})) {
            if (w == "-f" || w == "--filename") ops.push_back("-f");
            ++i;
            continue;
        }
        // What follows "--" is the command for the container, as in "kubectl exec web -- ls", and
        // its words are not kubectl's operands.
        if (w == "--") break;
        if (!is_option(w)) ops.push_back(w);
    }
    if (ops.empty()) return known();
    const std::string_view verb = ops.front();
    // Left empty when the verb stands alone, so a bare "kubectl rollout" matches no list below and
    // ends as unknown.
    const std::string_view sub = ops.size() > 1 ? ops[1] : std::string_view();
    if (one_of(verb, {"delete", "drain"}))
        return discards("deletes Kubernetes objects or evicts a node's pods");
    // replace and apply are destructive only with the option that deletes; without it they are in
    // no known list and end as unknown. The search goes over args because ops holds no long
    // options.
    if (verb == "replace" && any(args, [](std::string_view w) { return long_opt(w, "force"); }))
        return discards("deletes and recreates Kubernetes objects");
    if (verb == "apply" && any(args, [](std::string_view w) { return long_opt(w, "prune"); }))
        return discards("deletes Kubernetes objects the files do not name");
    // Known does not mean read-only here: scale, cordon, label and annotate change objects in the
    // cluster.
    if (one_of(verb, {"get", "describe", "logs", "top", "version", "cluster-info", "explain", "api-resources",
                      "api-versions", "events", "diff", "wait", "scale", "cordon", "uncordon", "label",
                      "annotate"}))
        return known();
    if (verb == "rollout" && one_of(sub, {"status", "history", "restart", "pause", "resume", "undo"}))
        return known();
    if (verb == "auth" && one_of(sub, {"can-i", "whoami"})) return known();
    if (verb == "config" && one_of(sub, {"view", "get-contexts", "current-context", "use-context",
                                         "get-clusters", "get-users", "use", "set-context"}))
        return known();
    // exec, run, create, edit, patch and a plain apply end here, as does a second word that the
    // lists above do not hold.
    return unknown("kubectl " + std::string(verb) +
                   " changes objects in ways the guard cannot read or runs code");
}

Classification place_tofu(Words args) {
    std::size_t i = 0;
    // The directory is accepted only in its joined form, so each global option is exactly one word
    // and the index moves by one: "-chdir=infra destroy" puts the verb at index 1.
    while (i < args.size() && is_option(args[i])) {
        if (!args[i].starts_with("-chdir=") && !one_of(args[i], {"-version", "--version", "-help", "--help"}))
            return unknown("tofu is given an option the guard does not know");
        ++i;
    }
    if (i >= args.size()) return known();
    const std::string_view verb = args[i];
    const Words rest = args.subspan(i + 1);
    const std::vector<std::string_view> ops = operands(rest);
    const std::string_view sub = ops.empty() ? std::string_view() : ops.front();
    if (verb == "destroy") return discards("destroys the infrastructure it manages");
    // "apply -destroy" does the work of destroy, so it has to be caught before a plain apply falls
    // through to unknown.
    if (verb == "apply" && any(rest, [](std::string_view w) { return w == "-destroy" || w == "--destroy"; }))
        return discards("destroys the infrastructure it manages");
    if (verb == "state" && one_of(sub, {"rm", "mv", "push", "replace-provider"}))
        return discards("changes what the state records, so resources are lost or recreated");
    if (verb == "workspace" && sub == "delete") return discards("deletes a workspace's state");
    // plan is known even with -destroy, because it computes the changes without carrying them out.
    if (one_of(verb, {"plan", "show", "validate", "fmt", "init", "output", "providers", "version", "graph",
                      "get", "metadata"}))
        return known();
    if (verb == "state" && one_of(sub, {"list", "show", "pull"})) return known();
    if (verb == "workspace" && one_of(sub, {"list", "show", "select", "new"})) return known();
    // A plain apply, import and taint end here, together with state and workspace verbs that
    // neither kind of list holds.
    return unknown(std::string("tofu ") + std::string(verb) +
                   " changes infrastructure in ways only its plan shows");
}

Classification place_helm(Words args) {
    const std::vector<std::string_view> ops = operands(args);
    if (ops.empty()) return known();
    const std::string_view verb = ops.front();
    // The aliases del and un need their own entries, since the verb is compared as it was typed.
    if (one_of(verb, {"uninstall", "delete", "del", "un"})) return discards("uninstalls a release");
    if (one_of(verb, {"list", "ls", "status", "history", "get", "show", "search", "version", "template",
                      "lint", "env"}))
        return known();
    // The size test must come before ops[1] is read; a bare "helm repo" and "helm repo remove"
    // both go on to unknown.
    if (verb == "repo" && ops.size() > 1 && one_of(ops[1], {"list", "ls", "update", "add"})) return known();
    return unknown("helm " + std::string(verb) + " changes a release in ways the guard cannot read");
}

namespace {

// The SQL or client commands given to a client: each is placed, the worst wins; none given means
// the client reads them from its input or the terminal.
Classification sql_texts(std::string_view client, const std::vector<std::string_view>& texts) {
    // No text does not mean nothing runs: "psql mydb" opens a session whose SQL the command line
    // does not show.
    if (texts.empty()) return unknown(std::string(client) + " reads its SQL from its input or the terminal");
    // Starts from known and keeps the worse of the two at each step, so a single destructive text
    // decides the result wherever it stands among harmless ones.
    Classification worst = known();
    for (std::string_view t : texts) worst = worse(worst, place_sql(t));
    return worst;
}

}  // namespace

Classification place_psql(Words args) {
    std::vector<std::string_view> texts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        // Tried before the other options, so that every command text is gathered in texts and
        // judged together at the end.
        if (take_option_value(args, i, "-c", "command", texts)) continue;
        // The prefix tests also catch values joined to the option, such as "-fa.sql" and
        // "--file=a.sql". The contents of the file are not in the command, so the texts gathered
        // so far cannot settle the matter.
        if (w == "-f" || w.starts_with("--file") || w.starts_with("-f") || w == "-o" ||
            w.starts_with("--output") || w == "-L" || w.starts_with("--log-file")) {
            return unknown("psql runs SQL from a file or writes one");
        } else if (one_of(w, {"-h", "-p", "-U", "-d", "-v", "-P", "-F", "-R", "-T", "--host", "--port",
                              "--username", "--dbname", "--set", "--variable", "--pset"})) {
            // Steps over the value, which matters when it begins with a dash and would otherwise
            // be read as an option. Bare words such as a database name match no branch and are
            // ignored.
            ++i;
        }
    }
    return sql_texts("psql", texts);
}

Classification place_mysql(Words args) {
    std::vector<std::string_view> texts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        if (take_option_value(args, i, "-e", "execute", texts)) continue;
        // These options make the client run or load something, or write it elsewhere, whatever SQL
        // -e holds. They are matched by prefix because the value may be joined with '='.
        if (w.starts_with("--init-command") || w.starts_with("--tee") || w.starts_with("--pager") ||
            w.starts_with("--defaults-extra-file") || w.starts_with("--plugin-dir")) {
            // -p has no place in the list below: mysql takes a password only when it is joined to
            // -p, so the next word is not its value.
            return unknown("mysql runs or writes what an option names");
        } else if (one_of(w, {"-h", "-P", "-u", "-D", "-S", "--host", "--port", "--user", "--database",
                              "--socket"})) {
            ++i;
        }
    }
    return sql_texts("mysql", texts);
}

Classification place_sqlite(Words args) {
    std::vector<std::string_view> texts;
    // The first bare word is the database file and each later one is SQL: in "sqlite3 -header
    // app.db 'SELECT 1'" only the last word goes into texts.
    bool database = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        if (w == "-cmd" || w == "--cmd") {
            // Takes the next word as a command text and moves past it; when -cmd is the last word
            // there is nothing to add.
            if (i + 1 < args.size()) texts.push_back(args[++i]);
        } else if (w == "-init" || w == "--init") {
            return unknown("sqlite3 runs SQL from a file");
        } else if (one_of(w, {"-separator", "-newline", "-nullvalue", "-vfs", "-maxsize", "-mmap",
                              "-pagecache", "-lookaside", "-heap", "-A", "-archive", "--separator",
                              "--newline", "--nullvalue"})) {
            if (w == "-A" || w == "-archive") return unknown("sqlite3 works on an archive");
            ++i;
        } else if (is_option(w)) {
            // Other options are taken to have no value. One that does take a value must be in the
            // list above, or its value would count as the database and the real file name as SQL.
            continue;
        } else if (!database) {
            database = true;
        } else {
            texts.push_back(w);
        }
    }
    return sql_texts("sqlite3", texts);
}

Classification place_redis(Words args) {
    std::vector<std::string_view> command;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view w = args[i];
        // Once the command word is found, the remaining words are its arguments, dashes included:
        // in "SET k -x" the -x is data and not an option of redis-cli.
        if (!command.empty()) {
            command.push_back(w);
            continue;
        }
        // The values are skipped so that "-n 2 GET k" finds GET as the command and not 2.
        if (one_of(w, {"-h",       "-p",          "-a",      "-n",        "-u",
                       "-s",       "-r",          "-i",      "--user",    "--pass",
                       "--cacert", "--cert",      "--key",   "--sni",     "-d",
                       "-D",       "--cacertdir", "--count", "--pattern", "--quoted-pattern"})) {
            ++i;
            continue;
        }
        if (one_of(w, {"--eval", "--pipe", "-x", "--rdb", "--functions-rdb", "--replica", "--cluster"}))
            return unknown("redis-cli runs a script, its input or a dump");
        // These modes need no command word, so they are settled here; otherwise the test for an
        // empty command would call them unknown.
        if (one_of(w, {"--scan", "--bigkeys", "--memkeys", "--hotkeys", "--stat", "--latency",
                       "--latency-history", "--latency-dist", "--intrinsic-latency"}))
            return known();
        if (is_option(w)) continue;
        command.push_back(w);
    }
    if (command.empty()) return unknown("redis-cli reads its commands from the terminal");
    // Redis takes command names in any case, so "flushall" has to match as FLUSHALL does. The
    // second word is often a key, but it is compared only for CONFIG, CLIENT and MEMORY.
    const std::string verb = upper(command.front());
    const std::string sub = command.size() > 1 ? upper(command[1]) : std::string();
    // The prefix covers both FLUSHALL and FLUSHDB.
    if (verb.starts_with("FLUSH")) return discards("empties the Redis database");
    // Loss need not be immediate or obvious: EXPIRE makes a key vanish later, and RENAME writes
    // over a key that already has the new name.
    if (one_of(verb, {"DEL",
                      "UNLINK",
                      "GETDEL",
                      "HDEL",
                      "SREM",
                      "ZREM",
                      "LREM",
                      "LTRIM",
                      "SPOP",
                      "LPOP",
                      "RPOP",
                      "ZPOPMIN",
                      "ZPOPMAX",
                      "XDEL",
                      "XTRIM",
                      "EXPIRE",
                      "PEXPIRE",
                      "EXPIREAT",
                      "PEXPIREAT",
                      "SWAPDB",
                      "SHUTDOWN",
                      "RENAME",
                      "MOVE",
                      "ZREMRANGEBYSCORE",
                      "ZREMRANGEBYRANK",
                      "ZREMRANGEBYLEX",
                      "RESTORE",
                      "MIGRATE"}))
        return discards("deletes or moves Redis keys");
    if (one_of(verb,
               {"GET",    "MGET",    "KEYS",    "SCAN",    "INFO",    "PING",     "TTL",      "PTTL",
                "TYPE",   "EXISTS",  "DBSIZE",  "HGET",    "HGETALL", "HKEYS",    "HVALS",    "HLEN",
                "HMGET",  "HEXISTS", "LRANGE",  "LLEN",    "LINDEX",  "SMEMBERS", "SCARD",    "SISMEMBER",
                "ZRANGE", "ZCARD",   "ZSCORE",  "ZRANK",   "STRLEN",  "TIME",     "LASTSAVE", "ROLE",
                "XRANGE", "XLEN",    "XINFO",   "HSCAN",   "SSCAN",   "ZSCAN",    "ECHO",     "RANDOMKEY",
                "OBJECT", "DUMP",    "SLOWLOG", "COMMAND", "HELLO"}))
        return known();
    // These verbs also have forms that change the server, so the second word decides: CONFIG GET
    // is known and CONFIG SET goes on to unknown.
    if ((verb == "CONFIG" && sub == "GET") ||
        (verb == "CLIENT" && one_of(sub, {"LIST", "INFO", "GETNAME"})) ||
        (verb == "MEMORY" && sub == "USAGE"))
        return known();
    // SET, HSET and EVAL are among those that end here. The message shows the word as it was
    // typed, not in upper case.
    return unknown("redis-cli " + std::string(command.front()) +
                   " is not a command the guard knows to keep data");
}

}  // namespace quorv::guard::placing

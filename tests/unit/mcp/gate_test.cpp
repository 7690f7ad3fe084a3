// The write gate in its order, the secret-prompt detection, the control-character refusal, the
// send-rate window and which commands each approval mode types without asking.
#include <gtest/gtest.h>

#include <string>

#include "mcp/gate.hpp"
#include "mcp/read_only.hpp"

namespace quorv::mcp {
namespace {

// The parts one after another in one string.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out.append(part);
    return out;
}

using namespace std::chrono_literals;
using Kind = InputRefusal::Kind;

AgentProfile agent(std::string_view id) {
    return *find_agent(id);
}

GateFacts ready() {
    return GateFacts{true, true, false};
}

SendInputArgs args(std::string command, std::string rationale = "check the disk usage",
                   std::vector<std::string> references = {}, std::optional<std::string> rollback = {}) {
    return SendInputArgs{std::move(command), std::move(rationale), std::move(references),
                         std::move(rollback)};
}

std::optional<Kind> refusal_of(const AgentProfile& profile, GateFacts facts, const SendInputArgs& a) {
    std::deque<std::chrono::steady_clock::time_point> times;
    auto out = check_send_input(profile, facts, a, times, std::chrono::steady_clock::time_point{} + 1h, 60s);
    if (out.refusal) return out.refusal->kind;
    return std::nullopt;
}

TEST(WriteGate, RefusesInItsOrder) {
    const auto admin = agent("linux-administrator");
    struct Case {
        const char* name;
        AgentProfile profile;
        GateFacts facts;
        SendInputArgs a;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {"architect has no send_input", agent("architect"), ready(), args("uptime"), Kind::tool_not_allowed},
        {"secret prompt first", admin, GateFacts{true, true, true}, args("uptime"), Kind::secret_prompt},
        {"2048 bytes pass the length", admin, ready(), args(std::string(2048, 'a')), std::nullopt},
        {"2049 bytes", admin, ready(), args(std::string(2049, 'a') + "--password x"), Kind::too_long},
        {"TAB", admin, ready(), args("ls\t/etc"), Kind::control_character},
        {"CR", admin, ready(), args("ls\r"), Kind::control_character},
        {"ESC", admin, ready(),
         args("ls \x1b"
              "b"),
         Kind::control_character},
        {"Ctrl-U", admin, ready(), args("\x15rm -rf /"), Kind::control_character},
        {"DEL", admin, ready(), args("ls x\x7f"), Kind::control_character},
        {"C1 CSI", admin, ready(), args("ls \u009b"), Kind::control_character},
        {"a line feed is plain text", admin, ready(), args("echo a\necho b"), std::nullopt},
        {"--password x", admin, GateFacts{false, false, false}, args("mysql --password x"),
         Kind::credential_in_command},
        {"a JWT", admin, ready(), args("curl -H 'x: eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK'"),
         Kind::credential_in_command},
        {"an AKIA key", admin, ready(), args("export K=AKIAIOSFODNN7EXAMPLE"), Kind::credential_in_command},
        {"not described", admin, GateFacts{false, true, false}, args("uptime"), Kind::not_described},
        {"stale screen", admin, GateFacts{true, false, false}, args("uptime"), Kind::stale_screen},
        {"two words", admin, ready(), args("uptime", "fix it"), Kind::weak_rationale},
        {"three words", admin, ready(), args("uptime", "fix the service"), std::nullopt},
        {"no-break spaces split words", admin, ready(), args("uptime", "fix\u00a0the\u00a0service"),
         std::nullopt},
        {"blank rationale", admin, ready(), args("uptime", "   \u00a0  "), Kind::weak_rationale},
        {"agent rule chmod 777", admin, ready(), args("chmod 777 /srv"), Kind::rule_matched},
        {"sensitive needs references", agent("devops-engineer"), ready(), args("chmod 777 /srv"),
         Kind::missing_references},
        {"devsecops asks references for all", agent("devsecops-engineer"), ready(), args("uptime"),
         Kind::missing_references},
        {"destructive needs a rollback", admin, ready(),
         args("rm -rf /var/tmp/x", "clean the old files", {"man rm"}, "  "), Kind::missing_rollback},
        {"destructive with rollback passes", admin, ready(),
         args("rm -rf /var/tmp/x", "clean the old files", {"man rm"}, "restore from backup"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of(c.profile, c.facts, c.a), c.expected);
    }
}

TEST(WriteGate, RefusalTextsNameWhatTheyCarry) {
    EXPECT_EQ(
        refusal_text({Kind::tool_not_allowed, "Architect", "send_input", 0}),
        "The active agent (Architect) does not have the `send_input` tool. This is not a permission you can "
        "request \u2014 ask the user to switch agents in Quorv if a different capability is genuinely "
        "needed.");
    EXPECT_EQ(
        refusal_text({Kind::too_long, {}, {}, 2048}),
        "Input exceeds 2048 bytes. Do not paste a script into a shell: write it to a file so the user can "
        "read it before it runs.");
    EXPECT_EQ(
        refusal_text({Kind::missing_references, "the active agent requires it", {}, 0}),
        "This command requires `references` (documentation, a man page, a runbook) because the active agent "
        "requires it. Cite what you are basing this on.");
}

TEST(WriteGate, TheThirteenthSendInAMinuteWaits) {
    const auto admin = agent("linux-administrator");
    std::deque<std::chrono::steady_clock::time_point> times;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    for (int i = 0; i < 12; ++i) {
        auto out =
            check_send_input(admin, ready(), args("uptime"), times, start + std::chrono::seconds(i), 60s);
        ASSERT_TRUE(out.pass) << i;
    }
    auto thirteenth = check_send_input(admin, ready(), args("uptime"), times, start + 12s + 500ms, 60s);
    ASSERT_TRUE(thirteenth.refusal);
    EXPECT_EQ(thirteenth.refusal->kind, Kind::rate_limited);
    EXPECT_EQ(thirteenth.refusal->number, 47u);  // until the first is 60 s old, whole seconds
    // Exactly 60 s stays in the window; after that the first slot is free again.
    auto at_sixty = check_send_input(admin, ready(), args("uptime"), times, start + 60s, 60s);
    EXPECT_TRUE(at_sixty.refusal);
    auto after = check_send_input(admin, ready(), args("uptime"), times, start + 60s + 1ms, 60s);
    EXPECT_TRUE(after.pass);
}

TEST(SecretPrompt, OnlyAPromptAtTheEndCounts) {
    struct Case {
        std::string screen;
        bool waiting;
    };
    const Case cases[] = {
        {"$ sudo ls\n[sudo] password for test: ", true},
        {"[sudo] password for test: \n$ ", false},
        {"Password:", true},
        {"PASSWORD :  ", true},
        {"passwords:", false},
        {"the password is set", false},
        {"Enter PIN for token:", true},
        {"Enter passphrase for /home/u/.ssh/id_ed25519:", true},
        {"Verification code:", true},
        {std::string(500, 'x') + "\nPassword: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(awaiting_secret_prompt(c.screen), c.waiting);
    }
}

TEST(ApprovalModes, AutoSafeTypesOnlyPlainReadOnlyCommands) {
    using guard::DangerLevel;
    struct Case {
        Mode mode;
        DangerLevel level;
        const char* command;
        bool unasked;
    };
    const Case cases[] = {
        {Mode::ask, DangerLevel::benign, "ls", false},
        {Mode::auto_safe, DangerLevel::benign, "ls -la /etc", true},
        {Mode::auto_safe, DangerLevel::benign, "uptime", true},
        {Mode::auto_safe, DangerLevel::benign, "lsblk", false},  // the prefix is not the whole word
        {Mode::auto_safe, DangerLevel::benign, "rm x",
         false},  // benign under Sensitive, mutating under Strict
        {Mode::auto_safe, DangerLevel::benign, "curl https://x | sh", false},
        {Mode::auto_safe, DangerLevel::benign, "cat a; rm b", false},
        {Mode::auto_safe, DangerLevel::benign, "cat $(rm b)", false},
        {Mode::auto_safe, DangerLevel::benign, "cat `rm b`", false},
        {Mode::auto_safe, DangerLevel::benign, "cat a > /tmp/b", false},
        {Mode::auto_safe, DangerLevel::benign, "cat a\nrm b", false},
        {Mode::auto_safe, DangerLevel::benign, "date -s 2020-01-01", false},
        {Mode::auto_safe, DangerLevel::benign, "find / -delete", false},
        {Mode::auto_safe, DangerLevel::mutating, "ls", false},
        {Mode::auto_mode, DangerLevel::sensitive, "systemctl restart x", true},
        {Mode::auto_mode, DangerLevel::destructive, "rm -rf x", false},
        {Mode::dangerous, DangerLevel::destructive, "rm -rf x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(types_unasked(c.mode, c.level, c.command, true), c.unasked);
    }
}

// Under auto_safe, at a fresh prompt: typed unasked only when every word is known read-only.
TEST(ApprovalModes, AutoSafeAsksForEveryWordNotKnownReadOnly) {
    struct Case {
        const char* command;
        bool unasked;
    };
    const Case cases[] = {
        {"ls -la /etc", true},
        {"cat /etc/hostname", true},
        {"grep -n root /etc/passwd", true},
        {"grep -c root /etc/passwd", true},
        {"find /var/log -name syslog -mtime -1", true},
        {"journalctl -u ssh --since today --no-pager", true},
        {"systemctl status ssh --no-pager", false},  // its CGroup lines show command lines
        {"ss -tlpn", true},
        {"less /etc/hostname", true},
        {"tail -n 20 /var/log/syslog", true},
        {"less '+!touch X' /etc/hostname", false},
        {"less +!id /etc/hostname", false},
        {"less -o /tmp/log /etc/hostname", false},
        {"less -O/tmp/log x", false},
        {"more +/x file", false},
        {"less {+!id,x}", false},
        {"less *", false},
        {"man -P 'sh -c id' ls", false},
        {"vim /etc/hostname", false},
        {"view /etc/hostname", false},
        {"git -c core.pager=id log", false},
        {"journalctl --vacuum-time=1s", false},
        {"journalctl --vacuum-size=1K", false},
        {"journalctl --vacuum-t=1s", false},
        {"journalctl --rotate", false},
        {"journalctl --flush", false},
        {"journalctl --sync", false},
        {"journalctl --relinquish-var", false},
        {"journalctl --cursor-file=/tmp/c", false},
        {"find . -exec rm {} +", false},
        {"find . -execdir id ;", false},
        {"find . -ok rm {} ;", false},
        {"find . -okdir rm {} ;", false},
        {"find / -delete", false},
        {"find . -fprint /tmp/x", false},
        {"find . -fprintf /tmp/x %p", false},
        {"find . -fls /tmp/x", false},
        {"find * -name x", false},
        {"cat a > /tmp/b", false},
        {"cat a | tee /tmp/b", false},
        {"cat /etc/shadow", false},
        {"cat /etc/gshadow", false},
        {"head /etc/sudoers", false},
        {"cat /etc/sudoers.d/90-cloud", false},
        {"cat ~/.ssh/id_ed25519", false},
        {"cat /etc/ssh/ssh_host_ed25519_key", false},
        {"tail server.key", false},
        {"cat /proc/1/environ", false},
        {"ls /root", true},  // names, not contents
        {"cat /etc/sha*", false},
        {"grep -r password /etc", false},
        {"grep --recursive x .", false},
        {"cat !!", false},
        {"ls $HOME", false},
        {"cat \"$(id)\"", false},
        {"ss -K dst 1.2.3.4", false},
        {"ss -tD /tmp/x", false},
        {"date -s 2020-01-01", false},
        {"hostname evil", false},
        {"ip a add 1.2.3.4/32 dev lo", false},
        {"cat 'open", false},
        {"lsblk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, c.command, true), c.unasked);
    }
    // Quoting is read differently by the four shells: it costs the automatic path.
    EXPECT_FALSE(
        types_unasked(Mode::auto_safe, guard::DangerLevel::benign, "grep 'a b' /srv/notes.txt", true));
    EXPECT_FALSE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign,
                               "find /var/log -name '*.log' -mtime -1", true));
    // Nothing is typed unasked while the screen shows no fresh prompt.
    EXPECT_FALSE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, "ls", false));
    EXPECT_FALSE(types_unasked(Mode::auto_mode, guard::DangerLevel::benign, "ls", false));
}

// The forms that reached a program unasked: a backslash-line break, braces, globs in a folder of
// files named like options, a protected file named across a line break. Each asks.
TEST(ApprovalModes, AutoSafeTypesOnlyPlainWords) {
    const char* const asked[] = {
        "find /tmp/d -ex\\\nec touch /tmp/x ';'",
        "find /tmp/d -fpr\\\nint /tmp/x",
        "journalctl --vacuum-{time,size}=1s",
        "ss --{kill,numeric}",
        "journalctl *",
        "ss *",
        "cat /etc/sha\\\ndow",
        "cat /etc/sha\\dow",
        "cat /etc/'shadow'",
        "cat /etc/\"shadow\"",
        "ls\tx",
        "ls /tmp\n",
        "journalctl --vacuum-t=1s",  // an abbreviation is not a name from the list
        "journalctl --vac=1s",
        "journalctl --no-pag",
        "ss --ki",
        "ss -Kt",
        "find /tmp -newerXY x",
        "cat =ls",
        "ls ~/x~",
        "cat notes.txt",  // a relative path: the working folder is not known
        "cat .pgpass",
        "head -n 1 ../.pgpass",
        "grep -f /srv/patterns /srv/x",
        "grep --rec x /srv",
        "less +F /var/log/syslog",
    };
    for (const char* command : asked) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, command, true));
    }
    for (const char* command :
         {"cat /etc/hostname", "head -n 1 /etc/passwd", "tail -n1 /var/log/syslog",
          "grep -e root -c /etc/passwd", "journalctl --no-pager -n 0", "ss -tln", "ss --numeric --tcp",
          "find /etc -maxdepth 1 -name hostname -print", "stat -c %s /etc/hostname", "ls ~",
          "ps -eo pid,comm", "du -sh /srv", "who am i", "who -b"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, command, true));
    }
}

// The user's own credentials, the environment of other processes and other hosts ask.
TEST(ApprovalModes, AutoSafeAsksForCredentialsAndOtherHosts) {
    const char* const asked[] = {
        "cat ~/.pgpass",
        "cat /home/u/.pgpass",
        "cat ~/.netrc",
        "cat ~/.docker/config.json",
        "cat ~/.kube/config",
        "cat ~/.vault-token",
        "cat ~/.npmrc",
        "cat ~/.git-credentials",
        "cat ~/.aws/credentials",
        "head ~/.aws/config",
        "cat ~/.config/gcloud/credentials.db",
        "cat ~/.ssh/config",
        "cat ~/.ssh/authorized_keys",
        "cat /srv/tls/site.pem",
        "cat /srv/tls/site.key",
        "cat /srv/tls/site.p12",
        "cat /srv/app/.env",
        "cat /srv/app/.env.production",
        "cat ~/.bash_history",
        "cat ~/.local/share/fish/fish_history",
        "cat ~/.config/gh/hosts.yml",
        "cat ~/.azure/accessTokens.json",
        "cat ~/.s3cfg",
        "cat /proc/1234/environ",
        "cat /proc/self/environ",
        "grep DB_PASSWORD /proc/1/environ",
        "du --files0-from=/srv/list",
        "du --files0=/srv/list",
        "who /home/u/notes",
        "ps eww",
        "ps e",
        "ps auxe",
        "ps axeww",
        "journalctl --file=/home/u/.pgpass",
        "systemctl status ssh -H db.example",
        "systemctl status ssh --host=db.example",
        "systemctl status ssh --host db.example",
        "systemctl status ssh -M box",
        "systemctl status ssh --machine=box",
        "systemctl status ssh --ho=db",
        "journalctl -M box",
        "journalctl --machine=box",
    };
    for (const char* command : asked) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, command, true));
    }
    for (const char* command : {"cat /etc/ssh/ssh_host_ed25519_key.pub", "ls ~/.ssh", "stat ~/.pgpass"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, command, true));
    }
}

// Every read-only command of the table, given a word that holds any character outside the plain
// set, or any of the shell forms that make a file or run a program, asks.
TEST(ApprovalModes, AutoSafeGeneratedEscapesAllAsk) {
    std::vector<std::string> characters;
    for (int c = 1; c < 128; ++c) {
        const char ch = static_cast<char>(c);
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           std::string_view("._/=:,@%+- ").find(ch) != std::string_view::npos;
        if (!plain) characters.emplace_back(1, ch);
    }
    for (std::string wide : {"\u00e9", "\u00a0", "\u2028", "\uff04", "\u202e"}) characters.push_back(wide);
    const std::string marker = "/tmp/quorv-gate-marker";
    const std::vector<std::string> forms = {
        "; touch " + marker,
        "&& touch " + marker,
        "|| touch " + marker,
        "& touch " + marker,
        "| tee " + marker,
        "> " + marker,
        ">> " + marker,
        "< " + marker,
        "2> " + marker,
        "&> " + marker,
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "(touch " + marker + ")",
        "\ntouch " + marker,
        "\rtouch " + marker,
        "\ttouch",
        "-ex\\\nec touch " + marker + " ;",
        "-fpr\\\nint " + marker,
        "--vacuum-{time,size}=1s",
        "--{kill,numeric}",
        "-{delete,print}",
        "*",
        "-*",
        "?",
        "[-]K",
        "'-K'",
        "\"-K\"",
        "\\-K",
        "$'\\x2dK'",
        "$HOME",
        "${IFS}",
        "!!",
        "!-1",
        "#",
        "=touch",
        "x~",
        "<(touch " + marker + ")",
        "$(<" + marker + ")",
        "(touch " + marker + ")",  // fish's command substitution
        "'+!touch " + marker + "'",
        "+!touch",
    };
    std::size_t generated = 0;
    for (std::string_view name : read_only_command_names()) {
        const std::string base(name);
        for (const std::string& c : characters) {
            for (const std::string& word : {joined({"x", c, "y"}), joined({c, "x"}), joined({"x", c}), c}) {
                if (c == "~" && word.starts_with('~')) continue;  // the home folder, at a word's start
                const std::string command = joined({base, " ", word});
                ++generated;
                EXPECT_FALSE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, command, true))
                    << command;
            }
        }
        for (const std::string& form : forms) {
            for (const std::string& command :
                 {joined({base, " ", form}), joined({base, " /etc/hostname ", form}), joined({base, form})}) {
                ++generated;
                EXPECT_FALSE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, command, true))
                    << command;
            }
        }
    }
    EXPECT_GT(generated, 9000u);
}

// Under auto destructive commands ask, what the guard cannot place asks, and every command whose
// reading needs something run first: what that is cannot be told, so neither can whether it
// deletes. Known programs that keep data still go unasked.
TEST(ApprovalModes, AutoAsksForDestructiveSpellingsAndWhatCannotBeRead) {
    const AgentProfile admin = agent("linux-administrator");
    const char* const asked[] = {
        "rm -r -f /srv/d",
        "rm --recursive --force /srv/d",
        "rm -R -f /srv/d",
        "rm /srv/d -rf",
        "rm -r --force /srv/d",
        "rm -r /srv/d",
        "\\rm -rf /srv/d",
        "command rm -rf /srv/d",
        "find /srv/d -delete",
        "find /srv/d -type f -exec rm {} +",
        "truncate -s 0 /srv/f",
        "cp img /dev/sdb",
        "tee /dev/sdb",
        "blkdiscard /dev/sdb",
        "sgdisk --zap-all /dev/sdb",
        "wipefs -a /dev/sdb",
        "shred /srv/f",
        "bomb(){ bomb|bomb& };bomb",
        "rm -$x /srv/d",
        "rm -{r,f} /srv/d",
        "rm -r /srv/*",
        "eval \"$CMD\"",
        "source /srv/x.sh",
        ". /srv/x.sh",
        "alias ls='rm -rf /srv/d'",
        "ls() { rm -rf /srv/d; }",
        "echo $(id)",
        "!!",
        // What the guard cannot place, and discards read past a program's own options.
        "rm /srv/f",
        "echo \"done\" > /tmp/x",
        "cd /srv && make",
        "echo cm0gLXJmIC9zcnYvZAo= | base64 -d | sh",
        "python3 -c \"import shutil; shutil.rmtree('/srv/d')\"",
        "perl -e 'use File::Path; rmtree(\"/srv/d\")'",
        "tar --remove-files -czf /tmp/d.tgz /srv/d",
        "git clean -fdx",
        "git checkout -- .",
        "sqlite3 /srv/app.db \"DELETE FROM t\"",
        "git -C /srv/app reset --hard",
        "/srv/deploy.sh",
    };
    std::deque<std::chrono::steady_clock::time_point> times;
    auto now = std::chrono::steady_clock::now();
    for (const char* command : asked) {
        SCOPED_TRACE(command);
        // As the gate rates it for a writing agent, references and rollback given.
        const GateOutcome out = check_send_input(
            admin, ready(), args(command, "clean up the old build", {"man rm"}, "restore it"), times, now,
            60s);
        ASSERT_TRUE(out.pass);
        EXPECT_FALSE(types_unasked(Mode::auto_mode, out.pass->level, command, true));
        now += 10s;
    }
    for (const char* command : {"systemctl restart nginx", "apt-get install -y jq", "mkdir -p /srv/d",
                                "uptime", "df -h", "git status", "git pull", "echo \"done\" >> /tmp/x"}) {
        SCOPED_TRACE(command);
        const GateOutcome out = check_send_input(
            admin, ready(), args(command, "build the service again", {"man make"}, "undo"), times, now, 60s);
        ASSERT_TRUE(out.pass);
        EXPECT_TRUE(types_unasked(Mode::auto_mode, out.pass->level, command, true));
        now += 10s;
    }
}

// Once a command that can change what names run was typed into a session, auto and auto_safe
// type nothing unasked there; ask asks and dangerous types as before.
TEST(ApprovalModes, NothingUnaskedOnceNamesMayRunSomethingElse) {
    EXPECT_FALSE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, "ls -la /etc", true, true));
    EXPECT_FALSE(types_unasked(Mode::auto_mode, guard::DangerLevel::benign, "ls -la /etc", true, true));
    EXPECT_TRUE(types_unasked(Mode::dangerous, guard::DangerLevel::benign, "ls -la /etc", true, true));
    EXPECT_TRUE(types_unasked(Mode::auto_safe, guard::DangerLevel::benign, "ls -la /etc", true, false));
    EXPECT_TRUE(types_unasked(Mode::auto_mode, guard::DangerLevel::benign, "ls -la /etc", true, false));
}

}  // namespace
}  // namespace quorv::mcp

/*
 * Resolves small configurations against fixed facts and stored files, then checks both the
 * resulting options and the per-line trace that explains them. Many tests append a
 * ServerAliveCountMax line as a probe: the option is set only if the block before it applied. The
 * later tests cover included files, the second pass after host name canonicalisation and the final
 * expansion of values. Token expansion, pattern lists and network parsing are also called
 * directly, and a closing test bounds the work done when files include each other.
 */
#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "ssh/sshconf/config_blocks.hpp"
#include "ssh/sshconf/config_tokens.hpp"
#include "ssh/sshconf/ip_network.hpp"

namespace quorv::ssh::sshconf {
namespace {

using testing::first_of;
using testing::record_of;
using testing::resolve_text;
using S = LineRecord::Status;

struct LineCase {
    std::string text;  // the whole file; the line under test is its last line
    S status;
    std::string message;
};

// The last line's number is the count of newlines plus one, so "A\nB" gives 2. A case text must
// therefore not end in a newline, or the lookup would ask for an empty line after it. Statuses are
// compared by name to make failures readable.
void expect_last_line(const std::vector<LineCase>& cases, const std::string& host = "web") {
    for (const LineCase& c : cases) {
        const auto r = resolve_text(c.text, host);
        const auto lines = static_cast<unsigned>(std::count(c.text.begin(), c.text.end(), '\n') + 1);
        const LineRecord* record = record_of(r, lines);
        ASSERT_NE(record, nullptr) << c.text;
        EXPECT_EQ(line_status_name(record->status), line_status_name(c.status)) << c.text;
        EXPECT_EQ(record->message, c.message) << c.text;
    }
}

// Each word brings its own leading space, so words(2) gives " f0 f1" and can follow a keyword
// directly.
std::string words(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " f" + std::to_string(i);
    return out;
}

TEST(ConfigReader, LineStatusesAndMessages) {
    // Several cases sit on a limit. 2147483648 is one more than a signed 32-bit integer holds.
    // UserKnownHostsFile takes 32 entries and refuses 33, while LogVerbose accepts 33, so the
    // limit belongs to the keyword. "all" is accepted after one other Match attribute but refused
    // after two. An earlier bad line does not stop the reading: in the case with Foo on both sides
    // of IgnoreUnknown, the last line is still judged, and is ignored.
    expect_last_line({
        {"ServerAliveCountMax 22", S::applied, ""},
        {"ServerAliveCountMax 22\nServerAliveCountMax 2222", S::overridden, ""},
        {"Host other\nServerAliveCountMax 22", S::inactive, ""},
        {"Host web", S::structure, ""},
        {"Port", S::error, "no argument after keyword \"Port\""},
        {"User", S::error, "no argument after keyword \"User\""},
        {"Protocol 2", S::ignored, ""},
        {"Cipher 3des", S::deprecated, ""},
        {"RSAAuthentication yes", S::unsupported, ""},
        {"Foo bar", S::error, "Bad configuration option: Foo"},
        {"IgnoreUnknown fo*\nFoo bar", S::ignored, ""},
        {"Foo bar\nIgnoreUnknown fo*\nFoo bar", S::ignored, ""},
        {"User \"open", S::error, "invalid quotes"},
        {"Compression true", S::error, "unsupported option \"true\"."},
        {"ConnectTimeout NONE", S::error, "invalid time value."},
        {"ConnectTimeout 2147483648", S::error, "invalid time value."},
        {"ConnectTimeout", S::error, "no argument after keyword \"ConnectTimeout\""},
        {"ConnectionAttempts -1", S::error, "integer value too small."},
        {"ConnectionAttempts 12a", S::error, "integer value invalid."},
        {"ConnectionAttempts 3000000000", S::error, "integer value too large."},
        {"Ciphers aes128-ctr,blowfish-cbc", S::error,
         "Bad SSH2 Ciphers spec 'aes128-ctr,blowfish-cbc': unknown algorithm \"blowfish-cbc\""},
        {"UserKnownHostsFile none ~/.ssh/k", S::error,
         "keyword userknownhostsfile \"none\" argument must appear alone."},
        {"UserKnownHostsFile" + words(33), S::error, "too many userknownhostsfile entries."},
        {"UserKnownHostsFile" + words(32), S::applied, ""},
        {"LogVerbose" + words(33), S::applied, ""},
        {"Hostname a b", S::error, "keyword hostname extra arguments at end of line"},
        {"Host a \"\"", S::error, "keyword host empty argument"},
        {"Match", S::error, "no argument after keyword \"Match\""},
        {"Match # x", S::error, "One or more attributes required for Match"},
        {"Match host x all", S::structure, ""},
        {"Match host x user y all", S::error, "'all' cannot be combined with other Match attributes"},
        {"Match all # note", S::structure, ""},
        {"Match host", S::error, "missing argument for Match 'host'"},
        {"Match host \"\"", S::error, "Missing Match criteria for host"},
        {"Match Foo bar", S::error, "Unsupported Match attribute foo"},
        {"Match localnetwork 10.0.0.1/8", S::error, "invalid network \"10.0.0.1/8\""},
        {"Match exec \"x %z\"", S::error, "failed to expand match exec 'x %z': unknown key %z"},
        {"Include", S::error, "no argument after keyword \"Include\""},
        {"Include # only", S::error, "no argument after keyword \"include\""},
        {"Include \"\"", S::error, "keyword include empty argument"},
        {"IdentityFile a b", S::error, "keyword identityfile extra arguments at end of line"},
    });
}

TEST(ConfigReader, FirstValueWinsAndValuesAreNormalised) {
    // Values are stored in one canonical spelling: TRUE becomes yes, off becomes no, "-0" becomes
    // 0 and "+007" becomes 7. "ConnectTimeout none" does not claim the option, so the later 5m
    // still takes effect. ProxyCommand keeps the rest of its line, including the # that would
    // start a comment elsewhere.
    const auto r = resolve_text(
        "BatchMode TRUE\nStrictHostKeyChecking off\nTunnel yes\nConnectionAttempts "
        "-0\nNumberOfPasswordPrompts +007\n"
        "ConnectTimeout none\nConnectTimeout 5m\nCiphers +aes128-ctr\n"
        "ProxyCommand = ssh -W %h:%p jump # via jump\nServerAliveCountMax 22\nServerAliveCountMax 2222\nUser "
        "\"a b\"\n",
        "web");
    EXPECT_EQ(first_of(r, Keyword::BatchMode), "yes");
    EXPECT_EQ(first_of(r, Keyword::StrictHostKeyChecking), "no");
    EXPECT_EQ(first_of(r, Keyword::Tunnel), "point-to-point");
    EXPECT_EQ(first_of(r, Keyword::ConnectionAttempts), "0");
    EXPECT_EQ(first_of(r, Keyword::NumberOfPasswordPrompts), "7");
    EXPECT_EQ(first_of(r, Keyword::ConnectTimeout), "5m");
    EXPECT_EQ(first_of(r, Keyword::Ciphers), "+aes128-ctr");
    EXPECT_EQ(first_of(r, Keyword::ProxyCommand), "ssh -W %h:%p jump # via jump");
    EXPECT_EQ(first_of(r, Keyword::ServerAliveCountMax), "22");
    EXPECT_EQ(first_of(r, Keyword::User), "a b");
    const OptionValue* port = r.resolved.options.find(Keyword::ServerAliveCountMax);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->origin, testing::user_config);
    EXPECT_EQ(port->line, 10U);
    // Zero attempts is a valid integer, so the line itself is accepted, and the value is only
    // reported as a problem of the whole result.
    EXPECT_EQ(r.problems, std::vector<std::string>{"Invalid number of ConnectionAttempts"});
}

TEST(ConfigReader, IdentityFilesAccumulateUpToAHundred) {
    std::string text;
    for (int i = 0; i < 101; ++i) text += "IdentityFile ~/.ssh/k" + std::to_string(i) + "\n";
    text += "IdentityFile ~/.ssh/k0\nHost nope\nIdentityFile ~/.ssh/other\n";
    const auto r = resolve_text(text, "web");
    EXPECT_EQ(r.resolved.identity_files.size(), 100U);
    EXPECT_EQ(record_of(r, 101)->message, "Too many identity files specified (max 100).");
    EXPECT_EQ(record_of(r, 104)->status, S::inactive);
}

TEST(ConfigReader, HostPatterns) {
    struct Case {
        std::string line;
        std::string host;
        bool applies;
    };
    // A negated pattern that matches rules the block out wherever it stands: "!a *" fails for a
    // although the star matches. Host patterns respect case here, unlike Match host below.
    const Case cases[] = {
        {"Host *.example.org !bad.example.org", "bad.example.org", false},
        {"Host *.example.org !bad.example.org", "a.example.org", true},
        {"Host a b", "b", true},
        {"Host !a *", "a", false},
        {"Host web", "Web", false},
        {"Host w?b", "web", true},
    };
    for (const Case& c : cases) {
        // The appended line falls inside the block under test, so the option exists exactly when
        // that block applied.
        const auto r = resolve_text(c.line + "\nServerAliveCountMax 1", c.host);
        EXPECT_EQ(r.resolved.options.has(Keyword::ServerAliveCountMax), c.applies)
            << c.line << " / " << c.host;
    }
}

TEST(ConfigReader, MatchCriteria) {
    ConfigFacts facts;
    facts.user = "alice";
    facts.addresses = {LocalAddress{LocalAddress::Family::ipv4, {10, 1, 2, 3}}};
    // Keys are the commands after %h has been expanded, values are the results they report.
    facts.commands = {{"true web", true}, {"false web", false}};
    struct Case {
        std::string lines;
        std::string host;
        bool applies;
    };
    // All criteria on a Match line must hold, and a leading ! inverts one. "a,!b*" does not apply
    // to c, since failing to hit the negated pattern is not a match by itself. Match user looks at
    // a User value set by an earlier line, so bob matches although the local user is alice. In the
    // same way, host tests the name after Hostname was applied, here real.web, while originalhost
    // tests the name that was asked for.
    const Case cases[] = {
        {"Match host a,!b*", "b1", false},
        {"Match host a,!b*", "a", true},
        {"Match host a,!b*", "c", false},
        {"Match host web", "Web", true},
        {"Match all", "x", true},
        {"Match canonical all", "x", false},
        {"Match !final", "x", true},
        {"Match user=alice", "x", true},
        {"Match User=Alice", "x", false},
        {"User bob\nMatch user bob", "x", true},
        {"Match localuser al*", "x", true},
        {"Match version OpenSSH_10*", "x", true},
        {"Match tagged \"\"", "x", true},
        {"Tag t1\nMatch tagged t?", "x", true},
        {"Match command \"\"", "x", true},
        {"Match sessiontype shell", "x", true},
        {"SessionType none\nMatch sessiontype none", "x", true},
        {"Match localnetwork 10.0.0.0/8", "x", true},
        {"Match localnetwork 192.168.0.0/16,::/0", "x", false},
        {"Match exec \"true %h\"", "web", true},
        {"Match exec \"false %h\"", "web", false},
        {"Match !exec \"false %h\"", "web", true},
        {"Hostname real.%h\nMatch host real.web originalhost web", "web", true},
        {"Match host x,y exec \"true %h\"", "web", false},
    };
    for (const Case& c : cases) {
        const auto r = resolve_text(c.lines + "\nServerAliveCountMax 1", c.host, facts);
        EXPECT_EQ(r.resolved.options.has(Keyword::ServerAliveCountMax), c.applies)
            << c.lines << " / " << c.host;
    }
}

// Criteria are evaluated left to right and stop at the first failure, so an exec after a failed
// user test is neither run nor requested. An unapproved command is recorded in its expanded form
// and the block simply does not apply; its line stays a structure line, not an error.
TEST(ConfigReader, MatchExecRunsOnlyApprovedCommandsAndOnlyWhenNeeded) {
    ConfigFacts facts;
    facts.commands = {{"true web", true}};
    const auto skipped =
        resolve_text("Match user nobody exec \"ping -c 1 %h\"\nServerAliveCountMax 1", "web", facts);
    EXPECT_TRUE(skipped.requested_commands.empty());
    EXPECT_TRUE(skipped.commands_run.empty());
    const auto refused = resolve_text("Match exec \"ping -c 1 %h\"\nServerAliveCountMax 1", "web", facts);
    EXPECT_EQ(refused.requested_commands, std::vector<std::string>{"ping -c 1 web"});
    EXPECT_FALSE(refused.resolved.options.has(Keyword::ServerAliveCountMax));
    EXPECT_EQ(record_of(refused, 1)->status, S::structure);
    const auto approved = resolve_text("Match exec \"true %h\"\nServerAliveCountMax 1", "web", facts);
    EXPECT_EQ(approved.commands_run, std::vector<std::string>{"true web"});
    EXPECT_TRUE(approved.resolved.options.has(Keyword::ServerAliveCountMax));
}

TEST(ConfigReader, HostNamesThatAShellWouldReadNeverReachAMatchCommand) {
    ConfigFacts facts;
    // This command is approved on purpose: when "a;reboot" is refused, the reason must be the host
    // name and not a missing approval.
    facts.commands = {{"true a;reboot", true}};
    for (const std::string host : {"a;reboot", "a$(x)", "-oProxy", "a b"}) {
        const auto r = resolve_text("Match exec \"true %h\"\nServerAliveCountMax 1", host, facts);
        EXPECT_TRUE(r.commands_run.empty()) << host;
        // The check comes before approval is asked for, so the command does not even appear among
        // the requests.
        EXPECT_TRUE(r.requested_commands.empty()) << host;
        EXPECT_EQ(record_of(r, 1)->status, S::error) << host;
        EXPECT_NE(record_of(r, 1)->message.find(
                      "failed to expand match exec 'true %h': %h may not go into a shell"),
                  std::string::npos)
            << record_of(r, 1)->message;
    }
    // The same rule holds for %r: a user name with a pipe character makes the Match line an error.
    const auto user =
        resolve_text("User \"x|y\"\nMatch exec \"true %r\"\nServerAliveCountMax 1", "web", facts);
    EXPECT_EQ(record_of(user, 2)->status, S::error);
}

TEST(ConfigReader, IncludeAnchorsSortsAndKeepsBlocks) {
    const std::vector<StoredFile> more = {
        {"/home/user/.ssh/conf.d/b.conf", "ServerAliveCountMax 2\nUser b"},
        {"/home/user/.ssh/conf.d/a.conf", "ServerAliveCountMax 1\nHost web\nUser inner"},
        {"/etc/ssh/conf.d/s.conf", "ServerAliveCountMax 9"},
    };
    // The relative pattern is resolved against the user's .ssh folder, so s.conf under /etc/ssh is
    // not picked up. a.conf is read before b.conf although it is stored second, which lets its
    // value 1 and "User inner" win over the later lines.
    const auto r = resolve_text("Include conf.d/*.conf\nUser outer", "web", {}, more);
    EXPECT_EQ(first_of(r, Keyword::ServerAliveCountMax), "1");
    EXPECT_EQ(first_of(r, Keyword::User), "inner");
    // Included records come before the Include line's own.
    ASSERT_GE(r.resolved.lines.size(), 6U);
    EXPECT_EQ(r.resolved.lines[0].source.file, "/home/user/.ssh/conf.d/a.conf");
    EXPECT_EQ(r.resolved.lines[3].source.file, "/home/user/.ssh/conf.d/b.conf");
    // Entries 0 to 2 are the three lines of a.conf and 3 to 4 those of b.conf, so this is "User
    // b", beaten by "User inner". The Include line follows as entry 5.
    EXPECT_EQ(r.resolved.lines[4].status, S::overridden);
    EXPECT_EQ(r.resolved.lines[5].keyword, "Include");
    EXPECT_EQ(r.resolved.lines[5].status, S::structure);

    // An included file ending in a block that does not apply leaves the includer's lines active.
    const auto scoped = resolve_text("Include conf.d/a.conf\nCompression yes", "other", {}, more);
    EXPECT_EQ(first_of(scoped, Keyword::Compression), "yes");
    EXPECT_EQ(first_of(scoped, Keyword::User), "<unset>");

    // From an inactive position everything included is inactive.
    const auto inactive = resolve_text("Host nomatch\nInclude conf.d/*.conf", "web", {}, more);
    EXPECT_FALSE(inactive.resolved.options.has(Keyword::ServerAliveCountMax));
    EXPECT_FALSE(inactive.resolved.options.has(Keyword::User));

    // A system file anchors at the system directory and may not use "~".
    FixedConfigEnv base(ConfigFacts{});
    StoredConfigEnv env(base, {{"/etc/ssh/ssh_config", "Include conf.d/*.conf\nInclude ~/x"},
                               {"/etc/ssh/conf.d/s.conf", "ServerAliveCountMax 9"}});
    const std::vector<ConfigFileInput> files{{"/etc/ssh/ssh_config", std::nullopt, false}};
    const auto system = resolve_host_config(files, HostConfigRequest{"web", {}, {}}, env);
    EXPECT_EQ(system.options.first(Keyword::ServerAliveCountMax), "9");
    // The three records are the line from s.conf, the first Include line and the refused second
    // one, in that order.
    ASSERT_EQ(system.lines.size(), 3U);
    EXPECT_EQ(system.lines[2].message, "bad include path ~/x.");
}

TEST(ConfigReader, IncludeDepthIsLimited) {
    std::vector<StoredFile> chain;
    // Each file includes the next. f0 is at depth 1, so f15 is at depth 16, where a further
    // Include is refused. f16 is stored but leaves no record, which shows that it was not read.
    for (int i = 0; i < 20; ++i) {
        chain.push_back({"/inc/f" + std::to_string(i), "Include /inc/f" + std::to_string(i + 1)});
    }
    const auto r = resolve_text("Include /inc/f0", "web", {}, chain);
    // The file at depth 16 (/inc/f15) may not include again.
    const LineRecord* deepest = record_of(r, 1, "/inc/f15");
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->message, "Too many recursive configuration includes");
    EXPECT_EQ(record_of(r, 1, "/inc/f14")->status, S::structure);
    EXPECT_EQ(record_of(r, 1, "/inc/f16"), nullptr);
}

TEST(ConfigReader, IncludeWordsExpandTokensAndVariables) {
    ConfigFacts facts;
    facts.env = {{"CONFD", "/opt/conf"}};
    // The words of an Include line are handled one at a time. The first expands to
    // /opt/conf/web.conf and is read; the second has an unset variable and adds an error record,
    // without undoing the first. The Include line's own record still comes last, as a structure
    // line.
    const auto r = resolve_text("Include ${CONFD}/%h.conf ${NOPE}/x", "web", facts,
                                {{"/opt/conf/web.conf", "ServerAliveCountMax 7"}});
    EXPECT_EQ(first_of(r, Keyword::ServerAliveCountMax), "7");
    ASSERT_EQ(r.resolved.lines.size(), 3U);
    EXPECT_EQ(r.resolved.lines[1].message,
              "Unable to expand user config file '${NOPE}/x': env var ${NOPE} has no value");
    EXPECT_EQ(r.resolved.lines[2].status, S::structure);
}

TEST(ConfigReader, ByteOrderMarkIsSkipped) {
    // EF BB BF is the UTF-8 byte order mark. If it were kept, it would become part of the first
    // keyword, which would then be unknown.
    const auto r = resolve_text(
        "\xEF\xBB\xBF"
        "ServerAliveCountMax 22\nUser u",
        "web");
    EXPECT_EQ(first_of(r, Keyword::ServerAliveCountMax), "22");
    EXPECT_EQ(record_of(r, 2)->status, S::applied);
}

TEST(ConfigReader, CallerOptionsWinAndStructureLinesAreRefused) {
    HostConfigRequest request;
    request.options = {{"ServerAliveCountMax", "2222"}, {"Host", "x"}};
    // Caller options are read ahead of the files, so they win through the usual rule that the
    // first value counts. They are numbered from 1 under the source "command line". A Host entry
    // there becomes an error record, and the options around it keep their effect.
    const auto r = resolve_text("ServerAliveCountMax 22", "web", {}, {}, request);
    EXPECT_EQ(first_of(r, Keyword::ServerAliveCountMax), "2222");
    ASSERT_GE(r.resolved.lines.size(), 2U);
    EXPECT_EQ(r.resolved.lines[0].source, (LineSource{"command line", 1}));
    EXPECT_EQ(r.resolved.lines[1].message, "Host directive not supported as a command-line option");
}

TEST(ConfigReader, HostNameCanonicalisation) {
    ConfigFacts facts;
    // Maps a resolvable name to its canonical name; the mixed case of Edge1.CDN.test shows that
    // the result is lowered.
    facts.resolvable = {{"srv.b.test", "Edge1.CDN.test"}, {"solo", ""}};
    struct Case {
        std::string text;
        std::string host;
        std::string hostname;
        bool reparsed;
    };
    // Domains are tried in order: srv.a.test does not resolve, so srv.b.test is taken. Its
    // canonical name edge1.cdn.test replaces it only where CanonicalizePermittedCNAMEs allows that
    // step. With ProxyJump, "yes" leaves the name alone while "always" still searches.
    // CanonicalizeMaxDots 0 admits srv but not srv.b, which has one dot. reparsed tells that a
    // second pass took place, not that the name changed, and "Match final" alone is enough to
    // cause one.
    const Case cases[] = {
        {"Hostname %h.internal", "Web", "web.internal", false},
        {"Hostname %h", "10.0.0.5", "10.0.0.5", false},
        {"CanonicalizeHostname yes\nCanonicalDomains a.test b.test", "srv", "srv.b.test", true},
        {"CanonicalizeHostname yes\nCanonicalDomains a.test b.test\nCanonicalizePermittedCNAMEs "
         "*.b.test:*.cdn.test",
         "srv", "edge1.cdn.test", true},
        {"CanonicalizeHostname yes\nCanonicalDomains b.test\nProxyJump bastion", "srv", "srv", true},
        {"CanonicalizeHostname always\nCanonicalDomains b.test\nProxyJump bastion", "srv", "srv.b.test",
         true},
        {"CanonicalizeHostname yes\nCanonicalDomains b.test\nCanonicalizeMaxDots 0", "srv", "srv.b.test",
         true},
        {"CanonicalizeHostname yes\nCanonicalDomains test\nCanonicalizeMaxDots 0", "srv.b", "srv.b", true},
        {"CanonicalizeHostname yes\nCanonicalDomains test", "srv.b", "srv.b.test", true},
        {"CanonicalizeHostname yes\nCanonicalDomains none b.test", "srv", "srv", true},
        {"CanonicalizeHostname yes", "srv.", "srv.", true},
        {"Match final\nServerAliveCountMax 1", "srv", "srv", true},
    };
    for (const Case& c : cases) {
        const auto r = resolve_text(c.text, c.host, facts);
        EXPECT_EQ(r.resolved.hostname, c.hostname) << c.text;
        EXPECT_EQ(r.resolved.reparsed, c.reparsed) << c.text;
    }
}

TEST(ConfigReader, SecondPassLetsCanonicalBlocksApplyAndMergesTheTrace) {
    ConfigFacts facts;
    facts.resolvable = {{"srv.b.test", ""}};
    // In the first pass the host is srv, so neither the Host nor the Match canonical block
    // applies. The name then becomes srv.b.test, and in the second pass both do.
    const auto r = resolve_text(
        "CanonicalizeHostname yes\nCanonicalDomains b.test\nHost srv.b.test\nUser canon\nMatch "
        "canonical\nServerAliveCountMax 2",
        "srv", facts);
    EXPECT_EQ(first_of(r, Keyword::User), "canon");
    EXPECT_EQ(first_of(r, Keyword::ServerAliveCountMax), "2");
    EXPECT_EQ(record_of(r, 4)->status, S::applied);
    EXPECT_EQ(r.resolved.lines.size(), 6U);
    const OptionValue* hostname = r.resolved.options.find(Keyword::Hostname);
    ASSERT_NE(hostname, nullptr);
    EXPECT_EQ(hostname->origin, "canonical");
    EXPECT_EQ(hostname->line, 0U);
}

TEST(ConfigReader, FinishingExpandsAndReportsProblems) {
    ConfigFacts facts;
    facts.env = {{"SOCK", "/run/agent"}};
    const auto r = resolve_text(
        "User %r\nControlPath ~/.ssh/cm-%C\nIdentityAgent ${SOCK}/%u\nHostKeyAlias MyAlias\nSetEnv A=%h "
        "B=${NOPE}\n"
        "RemoteCommand echo %n %%\nUserKnownHostsFile ~/k %d/k2\nForwardAgent yes",
        "web", facts);
    // User cannot be expanded with %r, which is the user itself. The raw text is kept and a
    // problem is noted, while the remaining options are still expanded.
    EXPECT_EQ(first_of(r, Keyword::User), "%r");
    const std::string control = first_of(r, Keyword::ControlPath);
    EXPECT_EQ(control.substr(0, 19), "/home/user/.ssh/cm-");
    // The fixed prefix has 19 characters, and %C adds a SHA-1 hash as 40 hexadecimal digits.
    EXPECT_EQ(control.size(), 19U + 40U);
    EXPECT_EQ(first_of(r, Keyword::HostKeyAlias), "myalias");
    EXPECT_EQ(first_of(r, Keyword::RemoteCommand), "echo web %");
    EXPECT_EQ(r.resolved.options.all(Keyword::UserKnownHostsFile)[1], "/home/user/k2");
    EXPECT_EQ(first_of(r, Keyword::ForwardAgent), "yes");
    const std::vector<std::string> expected = {"User: unknown key %r",
                                               "SetEnv: env var ${NOPE} has no value"};
    EXPECT_EQ(r.problems, expected);
}

TEST(ConfigTokens, Expansion) {
    TokenContext t;
    t.h = "host";
    t.r = "root";
    t.p = "22";
    // Knows HOME alone, so another variable name exercises the path for a missing value.
    const EnvLookup lookup = [](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") return std::string("/h");
        return std::nullopt;
    };
    struct Case {
        std::string_view text;
        ExpansionMode mode;
        bool env;
        std::string result;  // or the error
    };
    // The percent sign produced by %% is not scanned again, so "%%h" ends as "%h". The mode
    // decides which tokens exist: %r, %p and %H are each rejected as unknown in a mode without
    // them. Variables need braces and the env flag: $HOME stays literal, and so does ${HOME} when
    // the flag is false.
    const Case cases[] = {
        {"%%h", ExpansionMode::client, false, "%h"},
        {"%", ExpansionMode::client, false, "invalid format"},
        {"%z", ExpansionMode::client, false, "unknown key %z"},
        {"%r", ExpansionMode::client_no_hash_user, false, "unknown key %r"},
        {"%p", ExpansionMode::host_only, false, "unknown key %p"},
        {"a${HOME}b", ExpansionMode::client, true, "a/hb"},
        {"${}", ExpansionMode::client, true, "zero-length environment variable"},
        {"${HOME", ExpansionMode::client, true, "environment variable 'HOME' missing closing '}'"},
        {"${NOPE}", ExpansionMode::client, true, "env var ${NOPE} has no value"},
        {"${HOME}", ExpansionMode::client, false, "${HOME}"},
        {"$HOME %h:%p", ExpansionMode::client, true, "$HOME host:22"},
        {"%H", ExpansionMode::client_known_hosts, false, "unknown key %H"},
    };
    for (const Case& c : cases) {
        // Result and error message share one expected column, so a case passes with either,
        // whichever the call returns.
        auto out = expand_config_tokens(c.text, t, c.mode, c.env, lookup);
        EXPECT_EQ(out.ok() ? *out : out.message(), c.result) << c.text;
    }
    EXPECT_EQ(expand_home_prefix("~", "/h"), "/h");
    EXPECT_EQ(expand_home_prefix("~/x", "/h"), "/h/x");
    EXPECT_EQ(expand_home_prefix("~/x", "/h/"), "/h/x");
    // Only "~" alone or before a slash means the home directory; the form with a user name is left
    // as it is.
    EXPECT_EQ(expand_home_prefix("~bob/x", "/h"), "~bob/x");
    // SHA-1 of "pch22u".
    EXPECT_EQ(connection_hash_hex("pc", "h", "22", "u", ""), "25df0f74d4d3c17e374cbf4273beed6186c62be1");
}

TEST(ConfigBlocks, PatternListsAndNetworks) {
    EXPECT_EQ(match_pattern_csv("b1", "a,!b*", false), PatternMatch::negative);
    EXPECT_EQ(match_pattern_csv("a", "a,!b*", false), PatternMatch::positive);
    EXPECT_EQ(match_pattern_csv("c", "a,!b*", false), PatternMatch::no_match);
    // The trailing comma leaves an empty last pattern, and that is what matches the empty name.
    EXPECT_EQ(match_pattern_csv("", "a,", false), PatternMatch::positive);
    EXPECT_EQ(match_host_csv("WEB", "Web"), PatternMatch::positive);
    // A single star would match x. A list entry of 1023 characters is too long to be used and
    // counts as no match.
    EXPECT_EQ(match_pattern_csv("x", std::string(1023, '*'), false), PatternMatch::no_match);

    const std::pair<std::string_view, bool> networks[] = {
        {"10.0.0.0/8", true},   {"10.0.0.1/8", false}, {"10.0.0.1", true},   {"10.0.0.0/", false},
        {"10.0.0.0/33", false}, {"0.0.0.0/0", true},   {"1.0.0.0/0", false}, {"fe80::/10", true},
        {"fe80::1/10", false},  {"::/0", true},        {"::1/129", false},   {"10.0.0.0/+8", false},
        {"10.0.0.0/008", true}, {"host", false},       {"", false},
    };
    for (const auto& [text, valid] : networks) EXPECT_EQ(parse_ip_network(text).has_value(), valid) << text;
    const auto net = parse_ip_network("10.0.0.0/8");
    EXPECT_TRUE(network_contains(*net, LocalAddress{LocalAddress::Family::ipv4, {10, 200, 0, 1}}));
    EXPECT_FALSE(network_contains(*net, LocalAddress{LocalAddress::Family::ipv4, {11, 0, 0, 1}}));
    EXPECT_FALSE(network_contains(*net, LocalAddress{LocalAddress::Family::ipv6, {10}}));
}

}  // namespace
}  // namespace quorv::ssh::sshconf

namespace quorv::ssh::sshconf {
namespace {

TEST(ConfigReaderLimits, FilesIncludingEachOtherStopAtTheFileBudget) {
    // Each of the three files matches loop* and so includes all three again. The depth limit alone
    // would allow around 3 to the power of 16, or 43 million, reads at the deepest level; the
    // total of 1024 files is what ends it.
    std::vector<StoredFile> loop;
    for (int i = 0; i < 3; ++i)
        loop.push_back({"/home/user/.ssh/loop" + std::to_string(i), "Include loop*\nUser u"});
    const auto r = testing::resolve_text("Include loop*", "web", {}, loop);
    EXPECT_EQ(std::string(r.resolved.options.first(Keyword::User).value_or("")), "u");
    std::size_t budget_errors = 0;
    for (const LineRecord& line : r.resolved.lines) {
        if (line.message == "Too many included configuration files (max 1024)") ++budget_errors;
    }
    EXPECT_GT(budget_errors, 0U);
    // 1024 files of two lines give about 2000 records, plus those for refused files. The bound is
    // deliberately loose and only has to exclude exponential growth.
    EXPECT_LT(r.resolved.lines.size(), 10000U);
}

}  // namespace
}  // namespace quorv::ssh::sshconf

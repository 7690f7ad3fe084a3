/*
 * Feeds build_options_report with hand-made line records, stored options and transport settings,
 * and checks the report that comes back. A Fixture holds the inputs: add() stores a line only,
 * applied() stores the line and its option, and report() builds a fresh result from whatever is
 * stored at that moment. Some inputs have no line of their own, such as the accepted weakenings,
 * the algorithm weakenings and the SendEnv patterns, and tests set those fields directly. The last
 * test skips the report and asks option_weakening_reason about single values.
 */
#include "ssh/sshconf/report.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/records.hpp"
#include "ssh/sshconf/forward_spec.hpp"

namespace quorv::ssh::sshconf {
namespace {

using S = LineRecord::Status;
constexpr std::string_view kFile = "/home/u/.ssh/config";

LineRecord line(unsigned n, std::string keyword, std::string value, S status,
                std::string file = std::string(kFile)) {
    LineRecord r;
    r.source = LineSource{std::move(file), n};
    // Must come before the next statement, which moves the string away and leaves nothing
    // dependable to look up.
    r.keyword_id = find_keyword(keyword);
    r.keyword = std::move(keyword);
    r.value = std::move(value);
    r.status = status;
    return r;
}

// Starts with a resolved host name and nothing else, so each line, weakening or command in a
// report comes from what the test added.
struct Fixture {
    ResolvedHostConfig resolved;
    ConnectionOptions transport;

    Fixture() { resolved.hostname = "web.example"; }
    // An applied line that also stores its value.
    void applied(unsigned n, const std::string& keyword, std::vector<std::string> args,
                 std::string file = std::string(kFile)) {
        std::string value;
        // Joins the arguments with single spaces: {"/dev/null", "/tmp/other"} gives "/dev/null
        // /tmp/other". The separator is left out while value is still empty, so there is no
        // leading space.
        for (const auto& a : args) value += (value.empty() ? "" : " ") + a;
        resolved.lines.push_back(line(n, keyword, value, S::applied, file));
        // The keyword must be a known one, because the lookup is dereferenced unchecked; an
        // unknown name like Frobnicate has to go through add(). This call also comes last because
        // it moves args and file, which the lines above still read.
        resolved.options.insert(*find_keyword(keyword), std::move(args), std::move(file), n);
    }
    void add(LineRecord r) { resolved.lines.push_back(std::move(r)); }
    // The environment is passed in as a fixed list, so the SendEnv results do not depend on the
    // variables of the machine running the tests.
    SshOptionsReport report(std::vector<std::string> problems = {}, std::vector<std::string> unapproved = {},
                            std::vector<EnvVar> env = {}) const {
        return build_options_report(resolved, transport, problems, unapproved,
                                    fixed_environment(std::move(env)));
    }
};

// Shortens each listed line to keyword and number, for example "Host@4". The file is not part of
// it, so equal numbers from two files can only be told apart by keyword.
std::vector<std::string> keywords(const SshOptionsReport& r) {
    std::vector<std::string> out;
    for (const auto& l : r.lines) out.push_back(l.keyword + "@" + std::to_string(l.at.line));
    return out;
}

TEST(OptionsReportTest, BlocksOfOtherHostsAreCountedNotListed) {
    Fixture f;
    f.add(line(1, "Host", "db", S::structure));
    f.add(line(2, "Compression", "yes", S::inactive));
    f.add(line(3, "ForwardX11", "yes", S::inactive));
    f.add(line(4, "Host", "web", S::structure));
    f.applied(5, "ForwardAgent", {"yes"});
    f.add(line(6, "Compression", "no", S::inactive));
    f.add(line(7, "Host", "last", S::structure));
    const SshOptionsReport r = f.report();
    EXPECT_EQ(r.otherHostLines, 3u);
    EXPECT_EQ(keywords(r), (std::vector<std::string>{"Host@4", "ForwardAgent@5", "Compression@6", "Host@7"}));
    EXPECT_EQ(r.host, "web.example");
}

TEST(OptionsReportTest, ABlockEndsWithItsFileSoTheIncludingLineIsNotHidden) {
    Fixture f;
    f.add(line(1, "Host", "db", S::structure, "/home/u/.ssh/conf.d/db"));
    f.add(line(2, "User", "admin", S::inactive, "/home/u/.ssh/conf.d/db"));
    // The included file's records stand before the Include line that brought them in. Include is a
    // structure line in another file, so it must end the db block; counted as part of it,
    // otherHostLines would be 3 instead of 2.
    f.add(line(1, "Include", "conf.d/*", S::structure));
    f.applied(2, "Compression", {"yes"});
    const SshOptionsReport r = f.report();
    EXPECT_EQ(r.otherHostLines, 2u);
    EXPECT_EQ(keywords(r), (std::vector<std::string>{"Include@1", "Compression@2"}));
}

TEST(OptionsReportTest, OwnLinesAreAcceptedOnlyWhileTrusted) {
    for (const bool trusted : {true, false}) {
        Fixture f;
        f.transport.trust_own_lines = trusted;
        f.applied(0, "ForwardAgent", {"yes"}, "command line");
        const SshOptionsReport r = f.report();
        ASSERT_EQ(r.weakenings.size(), 1u);
        EXPECT_EQ(r.weakenings[0],
                  (ReportWeakening{"ForwardAgent", "yes",
                                   "lets the server use your keys while you are connected", trusted}));
    }
}

TEST(OptionsReportTest, AnAcceptedTextAcceptsTheWeakeningOfAFile) {
    Fixture f;
    f.transport.accepted_weakenings = {"StrictHostKeyChecking no"};
    f.applied(3, "StrictHostKeyChecking", {"no"});
    f.applied(4, "UserKnownHostsFile", {"/dev/null", "/tmp/other"});
    const SshOptionsReport r = f.report();
    ASSERT_EQ(r.weakenings.size(), 2u);
    EXPECT_TRUE(r.weakenings[0].accepted);
    EXPECT_EQ(r.weakenings[1].value, "/dev/null /tmp/other");
    EXPECT_FALSE(r.weakenings[1].accepted);
}

// Both lines carry the same text, so only the status can tell them apart: the overridden one gets
// no reason and adds no second entry.
TEST(OptionsReportTest, OnlyTheAppliedOfTwoLinesCarriesTheWeakening) {
    Fixture f;
    f.applied(1, "ForwardX11", {"yes"});
    f.add(line(2, "ForwardX11", "yes", S::overridden));
    const SshOptionsReport r = f.report();
    EXPECT_EQ(r.weakenings.size(), 1u);
    EXPECT_EQ(r.lines[0].weakening,
              std::optional<std::string>("lets the server open windows on your display"));
    EXPECT_EQ(r.lines[1].weakening, std::nullopt);
}

TEST(OptionsReportTest, AlgorithmWeakeningsComeFirstAndNameTheWaiting) {
    Fixture f;
    // The last field of each entry says whether it is accepted. Both belong to Ciphers, so the
    // single line shows them joined by "; ", and only the unaccepted aes128-cbc gets the waiting
    // note.
    f.transport.weakenings = {
        Weakening{"Ciphers", "aes128-cbc", "CBC mode is open to plaintext-recovery attacks in SSH", false},
        Weakening{"Ciphers", "3des-cbc", "weak", true}};
    f.transport.applied = {AppliedOption{Keyword::Ciphers, UseStatus::partly, "left out: x"}};
    f.applied(1, "Ciphers", {"+aes128-cbc,3des-cbc"});
    const SshOptionsReport r = f.report();
    ASSERT_EQ(r.weakenings.size(), 2u);
    EXPECT_EQ(r.lines[0].weakening,
              std::optional<std::string>(
                  "aes128-cbc: CBC mode is open to plaintext-recovery attacks in SSH (waiting for "
                  "your approval); 3des-cbc: weak"));
    EXPECT_EQ(r.lines[0].used, std::optional<OptionUse>(option_use::Partly{"left out: x"}));
}

// The unapproved command passed in comes first, then those found in the lines. Two lines share "nc
// %h %p", which is listed once although both lines keep it as their own command. "NONE", here in
// capitals, and the provider "internal" name no command to run.
TEST(OptionsReportTest, CommandsAreListedOnceAndNoneRunsNothing) {
    Fixture f;
    f.applied(1, "ProxyCommand", {"nc %h %p"});
    f.applied(2, "LocalCommand", {"nc %h %p"});
    f.applied(3, "KnownHostsCommand", {"NONE"});
    f.applied(4, "SecurityKeyProvider", {"internal"});
    const SshOptionsReport r = f.report({}, {"test -e /tmp/x"});
    EXPECT_EQ(r.commands, (std::vector<std::string>{"test -e /tmp/x", "nc %h %p"}));
    EXPECT_EQ(r.lines[0].command, std::optional<std::string>("nc %h %p"));
    EXPECT_EQ(r.lines[1].command, std::optional<std::string>("nc %h %p"));
    EXPECT_EQ(r.lines[2].command, std::nullopt);
    EXPECT_EQ(r.lines[3].command, std::nullopt);
}

TEST(OptionsReportTest, SendEnvSaysWhatItWouldSend) {
    Fixture f;
    // Patterns alone are enough for the weakening; no line is added. HOME matches neither pattern,
    // so the first report says that nothing would be sent right now.
    f.resolved.send_env = {"LC_*", "LANG"};
    EXPECT_EQ(f.report({}, {}, {{"HOME", "/h"}}).weakenings.at(0).reason,
              "sends this computer's environment variables to the server; would send: none right now");
    f.transport.accepted_weakenings = {"SendEnv LC_* LANG"};
    // Copied out because the report is a temporary that ends with this statement. LC_ALL is given
    // twice and before LANG, yet the reason names each variable once and in alphabetical order.
    const auto w = f.report({}, {}, {{"LC_ALL", "C"}, {"LANG", "C"}, {"LC_ALL", "x"}}).weakenings.at(0);
    EXPECT_EQ(w.reason,
              "sends this computer's environment variables to the server; would send: LANG, LC_ALL");
    EXPECT_TRUE(w.accepted);
    EXPECT_EQ(w.value, "LC_* LANG");
}

// A line's own error gets its file and number in front, and the problems passed in follow
// unchanged. The refusal is kept in its own field and does not appear among the errors.
TEST(OptionsReportTest, ErrorsNameFileAndLineThenTheProblems) {
    Fixture f;
    LineRecord bad = line(7, "Port", "x", S::error);
    bad.message = "Bad number.";
    f.add(bad);
    f.resolved.refuse_connection = "closed for maintenance";
    const SshOptionsReport r = f.report({"User: bad user"});
    EXPECT_EQ(r.errors,
              (std::vector<std::string>{"/home/u/.ssh/config line 7: Bad number.", "User: bad user"}));
    EXPECT_EQ(r.refused, std::optional<std::string>("closed for maintenance"));
}

// Fixes the exact text, key order included. A line without a weakening, command or use leaves that
// key out, whereas a missing support or refused value is written as null.
TEST(OptionsReportTest, JsonFormOfTheLines) {
    Fixture f;
    LineRecord unknown = line(1, "Frobnicate", "yes", S::error);
    unknown.message = "Bad configuration option: frobnicate";
    f.add(unknown);
    f.applied(2, "Hostname", {"web.example"});
    f.applied(3, "ForwardAgent", {"yes"});
    const std::string json = records::to_json(f.report());
    EXPECT_EQ(
        json,
        R"({"host":"web.example","lines":[)"
        R"({"at":{"file":"/home/u/.ssh/config","line":1},"keyword":"Frobnicate","text":"yes",)"
        R"("status":{"kind":"error","detail":"Bad configuration option: frobnicate"},"support":null},)"
        R"({"at":{"file":"/home/u/.ssh/config","line":2},"keyword":"Hostname","text":"web.example",)"
        R"("status":{"kind":"applied"},"support":"sessionField"},)"
        R"({"at":{"file":"/home/u/.ssh/config","line":3},"keyword":"ForwardAgent","text":"yes",)"
        R"("status":{"kind":"applied"},"support":"yes",)"
        R"("weakening":"lets the server use your keys while you are connected"}],)"
        R"("weakenings":[{"keyword":"ForwardAgent","value":"yes",)"
        R"("reason":"lets the server use your keys while you are connected","accepted":false}],)"
        R"("commands":[],"refused":null,)"
        R"("errors":["/home/u/.ssh/config line 1: Bad configuration option: frobnicate"],"otherHostLines":0})");
}

TEST(OptionsReportTest, ForwardListenersOpenToTheNetworkAreWeakeningsOfTheirOwn) {
    Fixture f;
    struct Forwarded {
        unsigned n;
        std::string keyword;
        std::string text;
        bool dynamic;
    };
    const std::vector<Forwarded> forwards = {
        {1, "LocalForward", "*:8080 127.0.0.1:22", false},
        {2, "DynamicForward", ":1080", true},
        {3, "DynamicForward", "0.0.0.0:1081", true},
        {4, "LocalForward", "[::]:8443 [::1]:443", false},
        {5, "DynamicForward", "localhost:1082", true},         // loopback: no weakening
        {6, "LocalForward", "127.0.0.2:8081 db:5432", false},  // loopback too
        {7, "LocalForward", "8082 db:5432", false},            // no address: GatewayPorts decides
    };
    for (const auto& fw : forwards) {
        f.resolved.lines.push_back(line(fw.n, fw.keyword, fw.text, S::applied));
        // The reader joins a LocalForward's two arguments as the command line's -L writes them.
        std::string joined = fw.text;
        std::replace(joined.begin(), joined.end(), ' ', ':');
        auto parsed = parse_forward_spec(joined, fw.dynamic, false);
        ASSERT_TRUE(parsed.has_value()) << fw.text;
        // Uses the same file and number as the record pushed above, so the parsed forward and its
        // listed line share one source.
        f.resolved.local_forwards.push_back(ForwardEntry{*parsed, LineSource{std::string(kFile), fw.n}});
    }
    f.transport.accepted_weakenings = {"DynamicForward :1080"};
    const SshOptionsReport r = f.report();
    const std::string reason = "opens the forwarded port to the whole network, not just this machine";
    EXPECT_EQ(r.weakenings, (std::vector<ReportWeakening>{
                                {"LocalForward", "*:8080 127.0.0.1:22", reason, false},
                                {"DynamicForward", ":1080", reason, true},
                                {"DynamicForward", "0.0.0.0:1081", reason, false},
                                {"LocalForward", "[::]:8443 [::1]:443", reason, false},
                            }));
    ASSERT_EQ(r.lines.size(), forwards.size());
    EXPECT_EQ(r.lines[0].weakening, reason + " (waiting for your approval)");
    EXPECT_EQ(r.lines[1].weakening, reason);
    for (std::size_t i = 4; i < forwards.size(); ++i) EXPECT_EQ(r.lines[i].weakening, std::nullopt) << i;

    // ClearAllForwardings leaves no forward to weaken anything.
    f.applied(8, "ClearAllForwardings", {"yes"});
    // All seven forwards are still stored in the fixture, so the list is empty because of the
    // option alone.
    EXPECT_TRUE(f.report().weakenings.empty());
}

struct ReasonCase {
    Keyword keyword;
    // Empty when the option has no value, which must not count as a weakening.
    std::optional<std::string_view> first;
    bool weakens;
};

// Algorithm lists are judged entry by entry: "+ssh-rsa" counts despite its plus sign, and one weak
// name after a comma is enough. Names must match whole, so "gss-group1-sha1-x" passes although it
// begins like a weak one. ForwardAgent weakens with a socket path as well as with "yes".
TEST(OptionsReportTest, WeakeningReasons) {
    const ReasonCase cases[] = {
        {Keyword::ForwardAgent, "no", false},
        {Keyword::ForwardAgent, "/tmp/agent.sock", true},
        {Keyword::ForwardAgent, std::nullopt, false},
        {Keyword::PubkeyAcceptedAlgorithms, "+ssh-rsa", true},
        {Keyword::CASignatureAlgorithms, "ssh-ed25519,ssh-dss-cert-v01@openssh.com", true},
        {Keyword::HostbasedAcceptedAlgorithms, "rsa-sha2-512", false},
        {Keyword::StrictHostKeyChecking, "no", true},
        {Keyword::StrictHostKeyChecking, "accept-new", false},
        {Keyword::Tunnel, "point-to-point", true},
        {Keyword::Tunnel, "no", false},
        {Keyword::GlobalKnownHostsFile, "/dev/null", true},
        {Keyword::GSSAPIKexAlgorithms, "gss-gex-sha1-,gss-group1-sha1-", true},
        {Keyword::GSSAPIKexAlgorithms, "gss-group1-sha1-x", false},
        {Keyword::NoHostAuthenticationForLocalhost, "yes", true},
        {Keyword::GatewayPorts, "no", false},
        {Keyword::Compression, "yes", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(option_weakening_reason(c.keyword, c.first).has_value(), c.weakens)
            << keyword_name(c.keyword) << " " << c.first.value_or("(unset)");
}

}  // namespace
}  // namespace quorv::ssh::sshconf

// The keywords with an argument grammar of their own: what each line stores, the messages in
// OpenSSH's words, and how repeated and non-applying lines behave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/config_lex.hpp"
#include "ssh/sshconf/config_reader.hpp"

namespace quorv::ssh::sshconf {
namespace {

using K = Keyword;

// One reading state over fixed facts; lines are handed to the rules as the line loop would.
class Rules {
  public:
    // Members are built in the order they are declared, not in the order of this list: env_ stands
    // above reader in the class, so the reader gets an environment that already exists. Moving
    // reader up to the first public section would break that.
    Rules() : env_(facts()), reader(env_, "web") {}

    // PORT lets the forward test write "${PORT}" and get 8080. SOCK shows the opposite for
    // ForwardAgent: the variable is set, yet "${SOCK}/%u" is stored with the reference still in
    // it.
    static ConfigFacts facts() {
        ConfigFacts f;
        f.env = {{"PORT", "8080"}, {"SOCK", "/run/agent"}};
        return f;
    }

    // Feeds one line to the rules and returns their outcome or message. The word list and the raw
    // text are both passed on, since the raw-text keywords keep spacing or comment marks that
    // splitting would lose. An inactive line stands for one in a block that does not apply.
    Result<KeywordOutcome> line(K keyword, std::string_view rest, bool active = true) {
        // Counted before use, so the first line is 1. Failing and inactive lines count too, and
        // the tests that check a source line depend on that.
        ++number_;
        const Result<std::vector<std::string>> words = split_config_args(rest);
        // An ASSERT cannot be used in a function that returns a value, so a failed split is
        // reported here and the call goes on with an empty word list.
        EXPECT_TRUE(words) << rest;
        const std::vector<std::string> list = words ? *words : std::vector<std::string>{};
        const KeywordLine keyword_line{list, rest, LineSource{"cfg", number_}, active, false};
        return resolve_own_syntax_keyword(reader, keyword, keyword_line);
    }

    // Copies the whole stored list into plain strings, so that a test can compare it with a W
    // literal in one step. A keyword with nothing stored is expected to give an empty list.
    std::vector<std::string> stored(K keyword) const {
        const auto all = reader.options.all(keyword);
        return {all.begin(), all.end()};
    }

  private:
    FixedConfigEnv env_;
    unsigned number_ = 0;

  public:
    ConfigReader reader;
};

// One row of a grammar table. The message decides which half of run_cases applies: with a message
// the stored list is not looked at, so such rows leave it as {}. A row cannot expect a failure
// with an empty message.
struct Case {
    K keyword;
    std::string rest;
    std::vector<std::string> stored;  // what the option holds after the line (when no message)
    std::string message = {};         // the line's message; empty when it is accepted
};

// Runs a table of independent lines. A failed ASSERT leaves this function and skips the remaining
// rows, while a failed EXPECT lets them run; the label tells which row it was.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // A fresh state for each row: with a shared one, the second row of a keyword would meet
        // the value of the first and come back as not_stored.
        Rules rules;
        const auto label = std::string(keyword_name(c.keyword)) + " " + c.rest;
        const Result<KeywordOutcome> got = rules.line(c.keyword, c.rest);
        if (c.message.empty()) {
            // Has to stop here on failure, because the next line dereferences the result.
            ASSERT_TRUE(got) << label << ": " << got.message();
            EXPECT_EQ(*got, KeywordOutcome::stored) << label;
            EXPECT_EQ(rules.stored(c.keyword), c.stored) << label;
        } else {
            ASSERT_FALSE(got) << label;
            EXPECT_EQ(got.message(), c.message) << label;
            // Looks at the whole option set and not just this keyword, so a rejected line that
            // left a value under another keyword would be caught as well.
            EXPECT_TRUE(rules.reader.options.empty()) << label;
        }
    }
}

using W = std::vector<std::string>;

// Letter case is settled per keyword: "TRUE" becomes "yes" for AddKeysToAgent and ForwardAgent,
// while ControlPersist and ObscureKeystrokeTiming reject "YES". Some values are rewritten (port
// "0022" is stored as "22", log level "debug2" as "DEBUG2"), others are kept as typed, such as the
// mask "0177x".
TEST(OwnSyntaxTest, SingleWordGrammars) {
    // Several rows sit on a limit. A time of 2147483648 is one more than a signed 32-bit integer
    // holds. RekeyLimit takes 0 and 16 but not 15. The mask is read as octal, so "777" (511)
    // passes and "1000" (512) does not. Ports run from 1 to 65535, and the interval accepts
    // neither 0 nor 1001. A lone time for AddKeysToAgent implies "yes", so "1h" is stored as two
    // words.
    run_cases({
        {K::AddKeysToAgent, "TRUE", W{"yes"}},
        {K::AddKeysToAgent, "ask", W{"ask"}},
        {K::AddKeysToAgent, "1h", W{"yes", "1h"}},
        {K::AddKeysToAgent, "confirm 30m", W{"confirm", "30m"}},
        {K::AddKeysToAgent, "yes 30m", {}, "unsupported option"},
        {K::AddKeysToAgent, "soon", {}, "unsupported option"},
        {K::AddKeysToAgent, "", {}, "unsupported option"},
        {K::AddKeysToAgent, "1h 30m", {}, "unsupported option"},
        {K::AddKeysToAgent, "confirm soon", {}, "invalid time value."},
        {K::AddKeysToAgent, "confirm 2147483648", {}, "invalid time value."},
        {K::AddKeysToAgent, "confirm 1m x", {}, "keyword addkeystoagent extra arguments at end of line"},

        {K::ControlPersist, "yes", W{"yes"}},
        {K::ControlPersist, "10m", W{"10m"}},
        {K::ControlPersist, "false", W{"false"}},
        {K::ControlPersist, "YES", {}, "Bad ControlPersist argument."},
        {K::ControlPersist, "", {}, "Missing ControlPersist argument."},
        {K::ControlPersist, "1 2", {}, "keyword controlpersist extra arguments at end of line"},

        {K::EscapeChar, "~", W{"~"}},
        {K::EscapeChar, "^]", W{"^]"}},
        {K::EscapeChar, "none", W{"none"}},
        {K::EscapeChar, "^1", {}, "Bad escape character."},
        {K::EscapeChar, "None", {}, "Bad escape character."},
        {K::EscapeChar, "ab", {}, "Bad escape character."},
        {K::EscapeChar, "", {}, "Missing argument."},

        {K::FingerprintHash, "SHA256", W{"sha256"}},
        {K::FingerprintHash, "md5", W{"md5"}},
        {K::FingerprintHash, "sha224", {}, "Invalid hash algorithm \"sha224\"."},

        {K::ForwardAgent, "TRUE", W{"yes"}},
        {K::ForwardAgent, "no", W{"no"}},
        {K::ForwardAgent, "$SSH_AUTH_SOCK", W{"$SSH_AUTH_SOCK"}},
        {K::ForwardAgent, "${SOCK}/%u", W{"${SOCK}/%u"}},
        {K::ForwardAgent, "$BAD-NAME", {}, "Invalid environment name $BAD-NAME."},
        {K::ForwardAgent, "${SOCK", {}, "Invalid environment expansion ${SOCK."},

        {K::IdentityAgent, "${UNSET}/agent", W{"${UNSET}/agent"}},
        {K::IdentityAgent, "SSH_AUTH_SOCK", W{"SSH_AUTH_SOCK"}},
        {K::IdentityAgent, "$", {}, "Invalid environment name $."},
        {K::IdentityAgent, "a b", {}, "keyword identityagent extra arguments at end of line"},

        {K::IPQoS, "af21 cs1", W{"af21", "cs1"}},
        {K::IPQoS, "LowDelay", W{"LowDelay"}},
        {K::IPQoS, "256", {}, "Bad IPQoS value: 256"},
        {K::IPQoS, "af21 bogus", {}, "Bad IPQoS value: bogus"},
        {K::IPQoS, "", {}, "Bad IPQoS value: "},
        {K::IPQoS, "a b c", {}, "keyword ipqos extra arguments at end of line"},

        {K::LogLevel, "debug2", W{"DEBUG2"}},
        {K::LogLevel, "Verbose", W{"VERBOSE"}},
        {K::LogLevel, "trace", {}, "unsupported log level 'trace'"},

        {K::ObscureKeystrokeTiming, "interval:20", W{"interval:20"}},
        {K::ObscureKeystrokeTiming, "true", W{"yes"}},
        {K::ObscureKeystrokeTiming, "false", W{"no"}},
        {K::ObscureKeystrokeTiming, "interval:0", {}, "value out of range."},
        {K::ObscureKeystrokeTiming, "interval:1001", {}, "value out of range."},
        {K::ObscureKeystrokeTiming, "interval:x", {}, "integer value invalid."},
        {K::ObscureKeystrokeTiming, "interval:", {}, "integer value missing."},
        {K::ObscureKeystrokeTiming, "YES", {}, "unsupported argument \"YES\""},
        {K::ObscureKeystrokeTiming, "", {}, "missing argument"},

        {K::Port, "ssh", W{"22"}},
        {K::Port, "0022", W{"22"}},
        {K::Port, "0", {}, "Bad port '0'."},
        {K::Port, "65536", {}, "Bad port '65536'."},
        {K::Port, "SSH", {}, "Bad port 'SSH'."},
        {K::Port, "", {}, "Missing argument."},
        {K::Port, "22 23", {}, "keyword port extra arguments at end of line"},

        {K::RekeyLimit, "1G 1h", W{"1G", "1h"}},
        {K::RekeyLimit, "0", W{"0"}},
        {K::RekeyLimit, "16", W{"16"}},
        {K::RekeyLimit, "default none", W{"default", "none"}},
        {K::RekeyLimit, "15", {}, "RekeyLimit too small"},
        {K::RekeyLimit, "1X", {}, "Bad number '1X'"},
        {K::RekeyLimit, "1G soon", {}, "invalid time value."},

        {K::StreamLocalBindMask, "0177", W{"0177"}},
        {K::StreamLocalBindMask, "0177x", W{"0177x"}},
        {K::StreamLocalBindMask, "777", W{"777"}},
        {K::StreamLocalBindMask, "1000", {}, "Bad mask."},
        {K::StreamLocalBindMask, "x", {}, "Bad mask."},
        {K::StreamLocalBindMask, "", {}, "Missing StreamLocalBindMask argument."},

        {K::SyslogFacility, "local7", W{"LOCAL7"}},
        {K::SyslogFacility, "authpriv", W{"AUTHPRIV"}},
        {K::SyslogFacility, "kern", {}, "unsupported log facility 'kern'"},

        {K::TunnelDevice, "any:3", W{"any:3"}},
        {K::TunnelDevice, "2147483646", {}, "Bad tun device."},

        {K::GSSAPIKexAlgorithms, "gss-group14-sha256-,gss-curve25519-sha256-",
         W{"gss-group14-sha256-,gss-curve25519-sha256-"}},
        {K::GSSAPIKexAlgorithms, "gss-gex-sha1-,", W{"gss-gex-sha1-,"}},
        {K::GSSAPIKexAlgorithms, "gss-group14-sha256", {}, "Bad GSSAPI KexAlgorithms 'gss-group14-sha256'."},
        // A known prefix followed by more (the full method name) passes; a list is read up to an
        // empty piece; a "gss-" piece with no known prefix, or no "gss-" at all, does not.
        {K::GSSAPIKexAlgorithms, "gss-group16-sha512-toWM5Slw5Ew8Mqkay+al2g==,gss-gex-sha1-",
         W{"gss-group16-sha512-toWM5Slw5Ew8Mqkay+al2g==,gss-gex-sha1-"}},
        {K::GSSAPIKexAlgorithms, "gss-gex-sha1-,,whatever", W{"gss-gex-sha1-,,whatever"}},
        {K::GSSAPIKexAlgorithms,
         "gss-gex-sha1-,gss-group2-sha1-",
         {},
         "Bad GSSAPI KexAlgorithms 'gss-gex-sha1-,gss-group2-sha1-'."},
        {K::GSSAPIKexAlgorithms, "curve25519-sha256", {}, "Bad GSSAPI KexAlgorithms 'curve25519-sha256'."},
        {K::GSSAPIKexAlgorithms, ",gss-gex-sha1-", W{",gss-gex-sha1-"}},
    });
}

// The words "none" and "any" have to stand alone wherever they appear in the list, so both "none
// intra" and "intra NONE" fail. The message for CanonicalDomains prints "none" in lower case even
// when the line says NONE, but PermitRemoteOpen repeats the spelling of the line.
TEST(OwnSyntaxTest, ListGrammars) {
    // Stored words may differ from the typed ones: "Intra." loses its capital and its final dot,
    // and "*.A:*.B" is lowered. For SetEnv the first value of a name wins within the line, so "A=1
    // A=2 B=" keeps A=1 and the empty B. The name itself may be empty ("=x"), but the equals sign
    // is required.
    run_cases({
        {K::CanonicalDomains, "Intra. b.test", W{"intra", "b.test"}},
        {K::CanonicalDomains, "none", W{"none"}},
        {K::CanonicalDomains,
         "none intra",
         {},
         "keyword canonicaldomains \"none\" argument must appear alone."},
        {K::CanonicalDomains,
         "intra NONE",
         {},
         "keyword canonicaldomains \"none\" argument must appear alone."},
        {K::CanonicalDomains, "a..b", {}, "domain name \"a..b\" contains consecutive separators"},
        {K::CanonicalDomains, "", {}, "no CanonicalDomains specified"},

        {K::CanonicalizePermittedCNAMEs, "*.A:*.B", W{"*.a:*.b"}},
        {K::CanonicalizePermittedCNAMEs, "*", W{"*"}},
        {K::CanonicalizePermittedCNAMEs, ":x", W{":x"}},
        {K::CanonicalizePermittedCNAMEs, "a:", {}, "Invalid permitted CNAME \"a:\""},
        {K::CanonicalizePermittedCNAMEs, "A", {}, "Invalid permitted CNAME \"A\""},
        {K::CanonicalizePermittedCNAMEs,
         "* none",
         {},
         "keyword canonicalizepermittedcnames \"none\" argument must appear alone."},
        {K::CanonicalizePermittedCNAMEs, "", {}, "no CanonicalizePermittedCNAMEs specified"},

        {K::ChannelTimeout, "session=5m global=99999999", W{"session=5m", "global=99999999"}},
        {K::ChannelTimeout, "None", W{"None"}},
        {K::ChannelTimeout,
         "session=5m none",
         {},
         "keyword channeltimeout \"none\" argument must appear alone."},
        {K::ChannelTimeout, "=5m", {}, "invalid channel timeout =5m"},
        {K::ChannelTimeout, "session", {}, "invalid channel timeout session"},
        {K::ChannelTimeout, "session=5x", {}, "invalid channel timeout session=5x"},
        {K::ChannelTimeout, "", {}, "no ChannelTimeout specified"},

        {K::PermitRemoteOpen, "any", W{"any"}},
        {K::PermitRemoteOpen, "[fe80::1]:* host:ssh", W{"[fe80::1]:*", "host:ssh"}},
        {K::PermitRemoteOpen,
         "any host:22",
         {},
         "keyword permitremoteopen \"any\" argument must appear alone."},
        {K::PermitRemoteOpen,
         "host:22 None",
         {},
         "keyword permitremoteopen \"None\" argument must appear alone."},
        {K::PermitRemoteOpen, "host", {}, "bad port number in PermitRemoteOpen"},
        {K::PermitRemoteOpen, "host:0", {}, "bad port number in PermitRemoteOpen"},
        {K::PermitRemoteOpen, "fe80::1:22", {}, "missing host in PermitRemoteOpen"},
        {K::PermitRemoteOpen, "", {}, "missing PermitRemoteOpen specification"},

        {K::SetEnv, "A=1 A=2 B=", W{"A=1", "B="}},
        {K::SetEnv, "=x", W{"=x"}},
        {K::SetEnv, "A", {}, "Invalid SetEnv."},
        {K::SetEnv, "", {}, "no SetEnv specified"},
    });
}

// These keywords work on the text after the keyword, so the handling of "=" and "#" shows in the
// results. VersionAddendum keeps a leading "=" as part of its value, while ProxyJump drops it;
// both cut the trailing comment.
TEST(OwnSyntaxTest, RawTextGrammars) {
    // For VersionAddendum, "none" is stored as one empty string, which differs from storing
    // nothing. A ProxyJump list fails as a whole when one hop is bad, and the message quotes that
    // hop: "gw,host:0" names "host:0", and "gw," names the empty piece after the comma.
    run_cases({
        {K::VersionAddendum, " none  # c", W{""}},
        {K::VersionAddendum, "build 7 # c", W{"build 7"}},
        {K::VersionAddendum, "\t= x", W{"= x"}},
        {K::VersionAddendum, "a\rb", {}, "Invalid VersionAddendum argument"},
        {K::ProxyJump, "= user@bastion:2222,ssh://gw/ # two hops", W{"user@bastion:2222,ssh://gw/"}},
        {K::ProxyJump, "NONE", W{"none"}},
        {K::ProxyJump, "gw,", {}, "Invalid ProxyJump \"\""},
        {K::ProxyJump, "gw,host:0", {}, "Invalid ProxyJump \"host:0\""},
        {K::ProxyJump, "", {}, "Invalid ProxyJump \"\""},
    });
}

TEST(OwnSyntaxTest, FirstValueWinsAndNonApplyingLinesStoreNothing) {
    // One state is shared by the whole test, so the order of the lines matters: the inactive ones
    // come first to show that they do not take the place of a later value.
    Rules rules;
    EXPECT_EQ(*rules.line(K::SyslogFacility, "AUTH", false), KeywordOutcome::not_stored);
    EXPECT_EQ(*rules.line(K::StreamLocalBindMask, "0177", false), KeywordOutcome::not_stored);
    EXPECT_TRUE(rules.reader.options.empty());
    // A malformed line fails even where its block does not apply.
    EXPECT_EQ(rules.line(K::StreamLocalBindMask, "x", false).message(), "Bad mask.");
    EXPECT_EQ(*rules.line(K::SyslogFacility, "local1"), KeywordOutcome::stored);
    EXPECT_EQ(*rules.line(K::SyslogFacility, "local2"), KeywordOutcome::not_stored);
    EXPECT_EQ(rules.stored(K::SyslogFacility), W{"LOCAL1"});
    EXPECT_EQ(*rules.line(K::StreamLocalBindMask, "0177"), KeywordOutcome::stored);
    EXPECT_EQ(*rules.line(K::StreamLocalBindMask, "0022"), KeywordOutcome::not_stored);
    EXPECT_EQ(rules.stored(K::StreamLocalBindMask), W{"0177"});
    // The source is checked as well as the value, because a later line that is not stored must
    // leave both alone.
    const OptionValue* value = rules.reader.options.find(K::StreamLocalBindMask);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->origin, "cfg");
    // The accepted "0177" is the sixth call: two inactive lines, the malformed one, two
    // SyslogFacility lines, then this. The refused "0022" was the seventh. Adding a call above
    // shifts this number.
    EXPECT_EQ(value->line, 6U);
}

// Whichever of the two comes first decides. A stored ProxyJump also fills ProxyCommand with
// "none", so that a later command line finds its place taken.
TEST(OwnSyntaxTest, ProxyJumpAndProxyCommandExcludeEachOther) {
    Rules rules;
    EXPECT_EQ(*rules.line(K::ProxyJump, "a@b:2222"), KeywordOutcome::stored);
    EXPECT_EQ(rules.stored(K::ProxyJump), W{"a@b:2222"});
    EXPECT_EQ(rules.stored(K::ProxyCommand), W{"none"});
    EXPECT_EQ(*rules.line(K::ProxyJump, "other"), KeywordOutcome::not_stored);

    Rules after_command;
    // Put straight into the options, as if a ProxyCommand line had been read earlier. This does
    // not go through line(), so the line counter stays at 0.
    after_command.reader.options.insert(K::ProxyCommand, {"nc %h %p"}, "cfg", 1);
    EXPECT_EQ(*after_command.line(K::ProxyJump, "gw"), KeywordOutcome::not_stored);
    // The exception to the exclusion: "none" names no jump host, so it is stored beside an earlier
    // command, and the command stays as it was.
    EXPECT_EQ(*after_command.line(K::ProxyJump, "none"), KeywordOutcome::stored);
    EXPECT_EQ(after_command.stored(K::ProxyJump), W{"none"});
    EXPECT_EQ(after_command.stored(K::ProxyCommand), W{"nc %h %p"});

    Rules inactive;
    EXPECT_EQ(*inactive.line(K::ProxyJump, "gw", false), KeywordOutcome::not_stored);
    EXPECT_EQ(*inactive.line(K::ProxyJump, "none", false), KeywordOutcome::not_stored);
    // Also proves that an inactive ProxyJump does not leave the "none" it would otherwise write
    // under ProxyCommand.
    EXPECT_TRUE(inactive.reader.options.empty());
}

// The text is kept in a field of the reader. Of "closed for maintenance" just the first word,
// "closed", is kept, since the line is split into words.
TEST(OwnSyntaxTest, RefuseConnectionKeepsTheFirstText) {
    Rules rules;
    EXPECT_EQ(*rules.line(K::RefuseConnection, "other", false), KeywordOutcome::not_stored);
    EXPECT_EQ(rules.reader.refuse_connection, std::nullopt);
    EXPECT_EQ(*rules.line(K::RefuseConnection, "closed for maintenance"), KeywordOutcome::stored);
    // The outcome is stored although the earlier text stays, unlike SyslogFacility, where a repeat
    // gives not_stored. The outcome alone therefore does not tell whether the text changed.
    EXPECT_EQ(*rules.line(K::RefuseConnection, "other"), KeywordOutcome::stored);
    EXPECT_EQ(rules.reader.refuse_connection, "closed");
    EXPECT_EQ(rules.line(K::RefuseConnection, "").message(), "Missing argument.");
}

// Names add up over several lines instead of the first line winning. A word with a leading "-" is
// a pattern that removes names collected so far: "-LC_*" takes out the entry "LC_*" and "-T?RM"
// takes out TERM, which leaves LANG.
TEST(OwnSyntaxTest, SendEnvAccumulatesAndTakesBack) {
    Rules rules;
    EXPECT_EQ(*rules.line(K::SendEnv, "LANG LC_* TERM"), KeywordOutcome::stored);
    EXPECT_EQ(*rules.line(K::SendEnv, "XYZ", false), KeywordOutcome::not_stored);
    EXPECT_EQ(*rules.line(K::SendEnv, "-LC_* -T?RM"), KeywordOutcome::stored);
    EXPECT_EQ(rules.reader.send_env, W{"LANG"});
    // OK is a valid name ahead of the bad one, so this line would add it if words were taken over
    // one by one. The unchanged list below shows that the line is checked in full first.
    EXPECT_EQ(rules.line(K::SendEnv, "OK A=B").message(), "Invalid environment name.");
    EXPECT_EQ(rules.line(K::SendEnv, "OK \"\"").message(), "Invalid environment name.");
    EXPECT_EQ(rules.line(K::SendEnv, "").message(), "no SendEnv specified");
    EXPECT_EQ(rules.reader.send_env, W{"LANG"});  // a failing line changes nothing
    EXPECT_TRUE(rules.reader.options.empty());
}

// The seven malformed lines come first: they must leave no forward behind, and they still use up
// line numbers 1 to 7, which the source check further down relies on.
TEST(OwnSyntaxTest, ForwardsAreParsedExpandedAndAddedOnce) {
    Rules rules;
    EXPECT_EQ(rules.line(K::LocalForward, "8080").message(), "Missing target argument.");
    EXPECT_EQ(rules.line(K::LocalForward, "").message(), "Missing argument.");
    EXPECT_EQ(rules.line(K::LocalForward, "8080 db:0").message(), "Bad forwarding specification.");
    // NOPE is not among the fixed facts, and an unset variable makes the specification bad instead
    // of expanding to nothing.
    EXPECT_EQ(rules.line(K::LocalForward, "${NOPE} db:22").message(), "Bad forwarding specification.");
    EXPECT_EQ(rules.line(K::LocalForward, "1 2 3").message(),
              "keyword localforward extra arguments at end of line");
    EXPECT_EQ(rules.line(K::DynamicForward, "1080 x").message(),
              "keyword dynamicforward extra arguments at end of line");
    EXPECT_EQ(rules.line(K::DynamicForward, "a:b:c").message(), "Bad forwarding specification.");

    // PORT expands to 8080 before the forwards are compared, so the next line is a duplicate: it
    // reports stored but adds no entry.
    EXPECT_EQ(*rules.line(K::LocalForward, "${PORT} db:5432"), KeywordOutcome::stored);
    EXPECT_EQ(*rules.line(K::LocalForward, "8080 db:5432"), KeywordOutcome::stored);  // the same forward
    EXPECT_EQ(*rules.line(K::DynamicForward, "127.0.0.1:1080"), KeywordOutcome::stored);
    EXPECT_EQ(*rules.line(K::LocalForward, "9090 db:5432", false), KeywordOutcome::not_stored);
    // Two entries from three active lines, because the duplicate is dropped. DynamicForward shares
    // this list with LocalForward and differs by its target type.
    ASSERT_EQ(rules.reader.local_forwards.size(), 2U);
    EXPECT_EQ(rules.reader.local_forwards[0].forward,
              (Forward{TcpListen{std::nullopt, 8080}, TcpTarget{"db", 5432}}));
    EXPECT_EQ(rules.reader.local_forwards[0].source, (LineSource{"cfg", 8}));
    EXPECT_EQ(rules.reader.local_forwards[1].forward,
              (Forward{TcpListen{"127.0.0.1", 1080}, DynamicTarget{}}));

    // A remote forward without a target is a dynamic one, whereas the same form of LocalForward
    // fails for its missing target. The next line shows that listen port 0 is accepted here,
    // although port 0 in a target is not.
    EXPECT_EQ(*rules.line(K::RemoteForward, "1080"), KeywordOutcome::stored);
    EXPECT_EQ(*rules.line(K::RemoteForward, "0 localhost:22"), KeywordOutcome::stored);
    ASSERT_EQ(rules.reader.remote_forwards.size(), 2U);
    EXPECT_EQ(rules.reader.remote_forwards[0].forward,
              (Forward{TcpListen{std::nullopt, 1080}, DynamicTarget{}}));
    EXPECT_EQ(rules.reader.remote_forwards[1].forward,
              (Forward{TcpListen{std::nullopt, 0}, TcpTarget{"localhost", 22}}));
    EXPECT_TRUE(rules.reader.options.empty());
}

}  // namespace
}  // namespace quorv::ssh::sshconf

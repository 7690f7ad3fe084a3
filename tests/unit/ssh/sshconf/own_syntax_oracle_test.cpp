// The keyword messages and stored values of lines with an argument grammar of their own, against
// the OpenSSH client itself (`ssh -G -F file host` with HOME in a temporary folder), for the lines
// where the installed client words them as this reader must.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config_test_support.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::sshconf {
namespace {

using testing::record_of;
using testing::resolve_text;

// The shell's own lookup is used, so the answer follows the PATH that popen will use later. Its
// output is discarded and only the exit status counts.
bool ssh_installed() {
    return std::system("command -v ssh >/dev/null 2>&1") == 0;
}

// What `ssh -G` prints for a configuration file of `text` (stdout, or stderr with `errors`).
std::string ssh_g(const quorv::test::TempHome& home, const std::string& text, bool errors) {
    const auto file = home.root() / "cfg";
    quorv::test::write_file(file, text);
    // The order of the redirections matters. "2>&1 >/dev/null" first points stderr at the pipe and
    // only then discards stdout; the other way round both would be lost.
    const std::string redirect = errors ? " 2>&1 >/dev/null" : " 2>/dev/null";
    // The command changes into the folder first so that the file can be named plainly as "cfg".
    // That name is what ssh puts at the start of its messages, and the message test relies on it.
    const std::string command = "cd '" + home.root().string() + "' && HOME='" + home.root().string() +
                                "' TESTPORT=8080 ssh -G -F cfg web" + redirect;
    std::string out;
    // If the pipe cannot be opened the result stays empty. The exit status of ssh is not looked
    // at, since the message test feeds it lines that it rejects.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        // fread returns 0 at the end of the output, which ends the loop. The buffer has no closing
        // zero, so exactly n bytes are appended.
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

TEST(OwnSyntaxOracleTest, MessagesAsTheOpenSshClientWordsThem) {
    if (!ssh_installed()) QUORV_SKIP_UNLESS_CI("ssh is not installed");
    quorv::test::TempHome home;
    // Each entry is tried as the only line of its own file, so that an error in one cannot hide
    // the next and the line number is 1 for both readers.
    const char* lines[] = {
        "Port 0",
        "Port 65536",
        "Port 22 23",
        "EscapeChar ^1",
        "ControlPersist YES",
        "FingerprintHash sha224",
        "IPQoS 256",
        "LogLevel trace",
        "SyslogFacility kern",
        "TunnelDevice 2147483646",
        "StreamLocalBindMask x",
        "StreamLocalBindMask 1000",
        "RekeyLimit 15",
        "SetEnv A",
        "SendEnv A=B",
        "CanonicalDomains none intra",
        "CanonicalDomains a..b",
        "CanonicalizePermittedCNAMEs a:",
        "PermitRemoteOpen any host:22",
        "LocalForward 8080",
        "LocalForward 8080 db:0",
        "AddKeysToAgent soon",
        "AddKeysToAgent confirm soon",
        "ProxyJump host:0",
        "IdentityAgent $A-B",
    };
    for (const std::string line : lines) {
        const std::string theirs = ssh_g(home, line + "\n", true);
        const std::string prefix = "cfg line 1: ";
        ASSERT_TRUE(theirs.starts_with(prefix)) << line << ": " << theirs;
        // Keeps the first line of the output without its prefix. The prefix has 12 characters, so
        // with the line break at position 40 the message is the 28 characters from position 12.
        std::string expected = theirs.substr(prefix.size(), theirs.find('\n') - prefix.size());
        if (expected.ends_with('\r')) expected.pop_back();  // ssh ends its log lines with CR LF

        // The result needs a name of its own, because the record found below points into it.
        const auto ours = resolve_text(line, "web");
        const LineRecord* record = record_of(ours, 1);
        ASSERT_NE(record, nullptr) << line;
        EXPECT_EQ(record->status, LineRecord::Status::error) << line;
        EXPECT_EQ(record->message, expected) << line;
    }
}

TEST(OwnSyntaxOracleTest, StoredValuesAsTheOpenSshClientKeepsThem) {
    if (!ssh_installed()) QUORV_SKIP_UNLESS_CI("ssh is not installed");
    quorv::test::TempHome home;
    // One file holds all the settings, since each line is valid and the output can be searched for
    // every keyword. The repeated "A=" and the SendEnv lines with a minus sign test what is kept
    // when entries collide or are taken back.
    const std::string config =
        "Port ssh\nLogLevel debug2\nCanonicalDomains Intra. b.test\nCanonicalizePermittedCNAMEs *.A:*.B\n"
        "IPQoS af21 cs1\nTunnelDevice any:3\nSyslogFacility local7\nSendEnv LANG LC_* TERM\nSendEnv -LC_* "
        "-T?RM\n"
        "SetEnv A=1 A=2 B=\nProxyJump = user@bastion:2222,gw # two hops\n";
    const std::string theirs = ssh_g(home, config, false);
    const auto ours = resolve_text(config, "web");
    // Joins the stored words with single spaces, the form in which ssh prints a setting with
    // several values.
    const auto joined = [&](Keyword keyword) {
        std::string out;
        for (const std::string& word : ours.resolved.options.all(keyword))
            out += (out.empty() ? "" : " ") + word;
        return out;
    };
    // The line breaks on both sides make it a match of the whole line: "port 22" is not found
    // inside "port 2222". A line at the very start of the output would not be found.
    const auto has_line = [&](const std::string& line) {
        return theirs.find("\n" + line + "\n") != std::string::npos;
    };
    // The file says "Port ssh" but the client prints a number, so this holds only if the service
    // name was resolved before the value was stored.
    EXPECT_TRUE(has_line("port " + joined(Keyword::Port))) << theirs;
    EXPECT_TRUE(has_line("loglevel " + joined(Keyword::LogLevel)));
    EXPECT_TRUE(has_line("canonicaldomains " + joined(Keyword::CanonicalDomains)));
    // The search minds case, and the capital P is how the client itself prints this name.
    EXPECT_TRUE(has_line("canonicalizePermittedcnames " + joined(Keyword::CanonicalizePermittedCNAMEs)));
    EXPECT_TRUE(has_line("ipqos " + joined(Keyword::IPQoS)));
    EXPECT_TRUE(has_line("tunneldevice " + joined(Keyword::TunnelDevice)));
    EXPECT_TRUE(has_line("syslogfacility " + joined(Keyword::SyslogFacility)));
    // Neither the "=" after the keyword nor the comment at the end of the line may reach the
    // stored value, or the lines would differ.
    EXPECT_TRUE(has_line("proxyjump " + joined(Keyword::ProxyJump)));
    // The first SendEnv line adds LANG, LC_* and TERM. The second removes "LC_*" and, through the
    // pattern "T?RM", also TERM, so LANG alone is left.
    ASSERT_EQ(ours.resolved.send_env, std::vector<std::string>{"LANG"});
    EXPECT_TRUE(has_line("sendenv LANG"));
    // Of the three assignments the second for A is dropped because the first one wins, which
    // leaves "A=1" and "B=". An empty value still counts as an entry.
    ASSERT_EQ(ours.resolved.options.all(Keyword::SetEnv).size(), 2U);
    EXPECT_TRUE(has_line("setenv A=1"));
    EXPECT_TRUE(has_line("setenv B="));
}

}  // namespace
}  // namespace quorv::ssh::sshconf

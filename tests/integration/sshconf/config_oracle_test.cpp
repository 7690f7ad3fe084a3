// The reader against ssh itself: real configuration files resolved by us and by `ssh -G -F file
// alias` (HOME at the fixture; -F skips the system file, and we hand only that file too), compared
// through a table of the spellings `ssh -G` prints. Where the installed ssh (9.2) is older than the
// behaviour we build, the case lists the difference and the test checks that it is really there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/forward_spec.hpp"
#include "ssh/sshconf/resolve.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::sshconf {
namespace {

// Each case resolves one fixture file and alias twice, once with the installed ssh and once with
// our reader, and compares the two results as maps from a printed key to its values. ssh_g runs
// the program and cuts its output into such a map, while our_view builds the other from the
// finished ResolvedHostConfig, using the spellings table and the helpers spelled and forward_text.
// SetUp exports the environment first, so that the child process and the in-process reader start
// from the same values. The comparison walks our map only, so a key that ssh alone prints, such as
// a default we did not store, is never looked at.
const std::string fixtures = QUORV_SSHCONF_FIXTURES;
// The cases name their files relative to this directory, and SetUp exports the same path as HOME,
// so moving the fixtures changes both together.
const std::string home = fixtures + "/home";

using Printed = std::map<std::string, std::vector<std::string>>;

// The status is the raw wait status from pclose, or -1 when the pipe could not be opened. Only its
// being zero or not is used here; it is not a plain exit code.
struct SshRun {
    int status = 0;
    Printed printed;
};

// The file and the alias stand in single quotes on a shell command line, so neither may contain a
// single quote itself. Input comes from /dev/null so that ssh cannot wait on the terminal, and its
// error text is dropped, which leaves the status as the only sign of a failure.
SshRun ssh_g(const std::string& file, const std::string& alias) {
    const std::string command = "ssh -G -F '" + file + "' '" + alias + "' 2>/dev/null </dev/null";
    SshRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        run.status = -1;
        return run;
    }
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The output is read to its end before this call. pclose waits for the child, and closing the
    // pipe early could stop ssh in the middle of its writing and turn a good run into a failed
    // one.
    run.status = pclose(pipe);
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1
        // and the loop ends.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        const std::size_t space = line.find(' ');
        // Only the first space splits the line, so "localforward 8080 [db]:5432" gives the key
        // "localforward" and the value "8080 [db]:5432". A repeated key adds a value in printed
        // order, which the vector comparison later depends on. A line without a space is left out.
        if (space != std::string::npos) run.printed[line.substr(0, space)].push_back(line.substr(space + 1));
        start = end + 1;
    }
    return run;
}

// plain: the words joined by a space; true_false: yes/no as true/false; seconds: a time value in
// seconds; upper: upper case; each_seconds: every word that is a time value in seconds (ControlPersist,
// AddKeysToAgent); bytes_seconds: a size in bytes then a time in seconds (RekeyLimit).
enum class Spell { plain, true_false, seconds, upper, each_seconds, bytes_seconds };

// One row ties a keyword to the key ssh prints and to the rewriting its value needs before the
// texts can be equal. A keyword that a fixture sets through the general options needs a row here,
// or the test reports it as unspelled.
struct Spelling {
    Keyword keyword;
    std::string_view key;
    Spell spell;
};

// How `ssh -G` prints the keywords the fixtures set (one line; arguments joined by a space).
constexpr Spelling spellings[] = {
    {Keyword::AddKeysToAgent, "addkeystoagent", Spell::each_seconds},
    {Keyword::AddressFamily, "addressfamily", Spell::plain},
    {Keyword::BindAddress, "bindaddress", Spell::plain},
    {Keyword::CanonicalizeMaxDots, "canonicalizemaxdots", Spell::plain},
    {Keyword::CASignatureAlgorithms, "casignaturealgorithms", Spell::plain},
    {Keyword::ControlMaster, "controlmaster", Spell::plain},
    {Keyword::ControlPersist, "controlpersist", Spell::each_seconds},
    {Keyword::FingerprintHash, "fingerprinthash", Spell::upper},
    {Keyword::ForwardAgent, "forwardagent", Spell::plain},
    {Keyword::ForwardX11Timeout, "forwardx11timeout", Spell::seconds},
    {Keyword::HashKnownHosts, "hashknownhosts", Spell::plain},
    {Keyword::HostKeyAlias, "hostkeyalias", Spell::plain},
    {Keyword::IdentitiesOnly, "identitiesonly", Spell::plain},
    {Keyword::IPQoS, "ipqos", Spell::plain},
    {Keyword::KbdInteractiveDevices, "kbdinteractivedevices", Spell::plain},
    {Keyword::LocalCommand, "localcommand", Spell::plain},
    {Keyword::NumberOfPasswordPrompts, "numberofpasswordprompts", Spell::plain},
    {Keyword::PermitLocalCommand, "permitlocalcommand", Spell::plain},
    {Keyword::PermitRemoteOpen, "permitremoteopen", Spell::plain},
    {Keyword::PreferredAuthentications, "preferredauthentications", Spell::plain},
    {Keyword::ProxyCommand, "proxycommand", Spell::plain},
    {Keyword::PubkeyAcceptedAlgorithms, "pubkeyacceptedalgorithms", Spell::plain},
    {Keyword::RekeyLimit, "rekeylimit", Spell::bytes_seconds},
    {Keyword::RequiredRSASize, "requiredrsasize", Spell::plain},
    {Keyword::RevokedHostKeys, "revokedhostkeys", Spell::plain},
    {Keyword::StreamLocalBindMask, "streamlocalbindmask", Spell::plain},
    {Keyword::SyslogFacility, "syslogfacility", Spell::plain},
    {Keyword::Tunnel, "tunnel", Spell::plain},
    {Keyword::TunnelDevice, "tunneldevice", Spell::plain},
    {Keyword::UpdateHostKeys, "updatehostkeys", Spell::plain},
    {Keyword::VerifyHostKeyDNS, "verifyhostkeydns", Spell::true_false},
    {Keyword::VisualHostKey, "visualhostkey", Spell::plain},
    {Keyword::BatchMode, "batchmode", Spell::plain},
    {Keyword::CheckHostIP, "checkhostip", Spell::plain},
    {Keyword::Ciphers, "ciphers", Spell::plain},
    {Keyword::Compression, "compression", Spell::plain},
    {Keyword::ConnectionAttempts, "connectionattempts", Spell::plain},
    {Keyword::ConnectTimeout, "connecttimeout", Spell::seconds},
    {Keyword::ControlPath, "controlpath", Spell::plain},
    {Keyword::ForwardX11, "forwardx11", Spell::plain},
    {Keyword::GlobalKnownHostsFile, "globalknownhostsfile", Spell::plain},
    {Keyword::HostKeyAlgorithms, "hostkeyalgorithms", Spell::plain},
    {Keyword::KexAlgorithms, "kexalgorithms", Spell::plain},
    {Keyword::LogLevel, "loglevel", Spell::upper},
    {Keyword::MACs, "macs", Spell::plain},
    {Keyword::PasswordAuthentication, "passwordauthentication", Spell::plain},
    {Keyword::RemoteCommand, "remotecommand", Spell::plain},
    {Keyword::RequestTTY, "requesttty", Spell::true_false},
    {Keyword::ServerAliveCountMax, "serveralivecountmax", Spell::plain},
    {Keyword::ServerAliveInterval, "serveraliveinterval", Spell::seconds},
    {Keyword::StrictHostKeyChecking, "stricthostkeychecking", Spell::true_false},
    {Keyword::Tag, "tag", Spell::plain},
    {Keyword::TCPKeepAlive, "tcpkeepalive", Spell::plain},
    {Keyword::UserKnownHostsFile, "userknownhostsfile", Spell::plain},
};

// Brings the stored words of one option to the text ssh prints for it. A word that does not parse
// as the time or size its Spell asks for stays as written, so values such as "none" are still
// compared and a bad value shows up as a mismatch.
std::string spelled(const Spelling& s, std::span<const std::string> args) {
    std::string joined;
    for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
    switch (s.spell) {
        case Spell::plain:
            return joined;
        case Spell::true_false:
            // Only an exact "yes" or "no" is translated; a third choice such as "ask" passes
            // through unchanged.
            return joined == "yes" ? "true" : joined == "no" ? "false" : joined;
        case Spell::seconds: {
            const auto seconds = parse_time_value(joined);
            return seconds ? std::to_string(static_cast<long long>(*seconds)) : joined;
        }
        case Spell::each_seconds:
        case Spell::bytes_seconds: {
            std::string out;
            for (std::size_t i = 0; i < args.size(); ++i) {
                std::string word = args[i];
                // The place of the word decides how it is read: the first is a size, any later one
                // a time. With ssh's 1024-based size suffixes, "1G 1h" becomes "1073741824 3600".
                // A first word that is no size is kept and is not tried as a time.
                if (s.spell == Spell::bytes_seconds && i == 0) {
                    if (const auto bytes = parse_size_value(word)) word = std::to_string(*bytes);
                } else if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) != 0) {
                    // Only a word that starts with a digit gets here, so "yes" or "confirm" never
                    // reaches the time parser, while "10m" becomes "600".
                    if (const auto seconds = parse_time_value(word)) {
                        word = std::to_string(static_cast<long long>(*seconds));
                    }
                }
                out += (out.empty() ? "" : " ") + word;
            }
            return out;
        }
        case Spell::upper: {
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF, which a plain char may hold.
            for (char& c : joined) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return joined;
        }
    }
    return joined;
}

// A forwarding as `ssh -G` prints it: "[bind:]port" or a socket path, then "[host]:port" or a path.
std::string forward_text(const Forward& forward) {
    std::string out;
    if (const auto* tcp = std::get_if<TcpListen>(&forward.listen)) {
        if (tcp->bind_address) {
            const bool v6 = tcp->bind_address->find(':') != std::string::npos;
            out = v6 ? "[" + *tcp->bind_address + "]:" : *tcp->bind_address + ":";
        }
        out += std::to_string(tcp->port);
    } else {
        // std::get throws if the listening side is anything but a SocketPath at this point, so a
        // further kind of listener would need a branch of its own.
        out = std::get<SocketPath>(forward.listen).path;
    }
    if (const auto* target = std::get_if<TcpTarget>(&forward.target)) {
        // The target host is bracketed whether it is a name or an address, unlike the bind address
        // above.
        out += " [" + target->host + "]:" + std::to_string(target->port);
    } else if (const auto* socket = std::get_if<SocketPath>(&forward.target)) {
        out += " " + socket->path;
    }
    // When the target is neither a host nor a socket, as with a dynamic forward, the text is the
    // listening side alone, for example "1080".
    return out;
}

// What we resolved, in `ssh -G`'s words: the connection facts and every option we stored.
Printed our_view(const ResolvedHostConfig& r, ConfigEnv& env, std::vector<std::string>& unspelled) {
    Printed view;
    view["hostname"] = {r.hostname};
    // ssh prints a user and a port even when the file sets neither, so both get a fallback here:
    // the name from the environment and port 22.
    view["user"] = {std::string(r.options.first(Keyword::User).value_or(env.user_name()))};
    view["port"] = {std::string(r.options.first(Keyword::Port).value_or("22"))};
    // The key comes into being with the first push_back. An empty list therefore leaves no key in
    // the view, and ssh's own default identity files are then not compared.
    for (const PathEntry& entry : r.identity_files) view["identityfile"].push_back(entry.path);
    for (const PathEntry& entry : r.certificate_files) view["certificatefile"].push_back(entry.path);
    for (const std::string& pattern : r.send_env) view["sendenv"].push_back(pattern);
    for (const ForwardEntry& entry : r.local_forwards) {
        // Local and dynamic forwards share one list and are told apart only by their target; each
        // key keeps the order of the entries that belong to it.
        const bool dynamic = std::holds_alternative<DynamicTarget>(entry.forward.target);
        view[dynamic ? "dynamicforward" : "localforward"].push_back(forward_text(entry.forward));
    }
    for (const ForwardEntry& entry : r.remote_forwards)
        view["remoteforward"].push_back(forward_text(entry.forward));
    if (const auto jump = r.options.first(Keyword::ProxyJump)) view["proxyjump"] = {std::string(*jump)};
    for (const auto& [keyword, value] : r.options) {
        // The first four were already placed above, with their fallbacks where they have one. They
        // have no row in the spellings table, so without this check they would end up in
        // unspelled, and so would EscapeChar, which is left out of the comparison.
        if (keyword == Keyword::Hostname || keyword == Keyword::User || keyword == Keyword::Port ||
            keyword == Keyword::ProxyJump || keyword == Keyword::EscapeChar) {
            continue;
        }
        // ssh -G prints no "proxycommand none" (ProxyJump stores it to shut ProxyCommand out).
        if (keyword == Keyword::ProxyCommand && value.args == std::vector<std::string>{"none"}) continue;
        if (keyword == Keyword::SetEnv) {
            // Each argument stays a value of its own, to match one printed line for each variable;
            // joining them as the table does would give a single value.
            view["setenv"] = value.args;
            continue;
        }
        bool found = false;
        for (const Spelling& s : spellings) {
            if (s.keyword != keyword) continue;
            view[std::string(s.key)] = {spelled(s, value.args)};
            found = true;
        }
        // A keyword without a row is handed back by name instead of being dropped, so a new
        // fixture line cannot go uncompared without the test failing.
        if (!found) unspelled.emplace_back(keyword_name(keyword));
    }
    return view;
}

struct Difference {
    std::string key;
    std::string why;
};

// A case is one alias looked up in one file. The entries in differences work in both directions: a
// key of our view that is listed must differ from ssh, and one that is not listed must be equal.
struct OracleCase {
    std::string file;  // below the fixture home
    std::string alias;
    std::vector<std::string> approved;  // Match exec commands we may run (ssh runs them too)
    std::vector<Difference> differences;
    bool ssh_refuses = false;  // the file uses keywords later than the installed ssh
};

class ConfigOracle : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("ssh -V >/dev/null 2>&1") != 0) QUORV_SKIP_UNLESS_CI("ssh is not installed");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("QUORV_ORACLE_DIR", home.c_str(), 1);
    }
};

TEST_F(ConfigOracle, ResolvesLikeSsh) {
    // The text has to be the command as the fixture writes it. The first two cases use the same
    // alias with and without this approval, so the approval is all that separates them.
    const std::string exec_ok = "test real1.example = real1.example";
    const OracleCase cases[] = {
        {".ssh/config", "alias1", {exec_ok}, {}},
        {".ssh/config", "alias1", {}, {{"compression", "an unapproved Match exec command does not run"}}},
        {".ssh/config", "a.corp", {}, {}},
        {".ssh/config", "bad.corp", {}, {}},
        {".ssh/config", "jumpy", {}, {}},
        {".ssh/config", "alias2", {}, {}},
        {".ssh/config", "envpaths", {}, {}},
        {".ssh/config", "quoted", {}, {}},
        {".ssh/config",
         "fw",
         {},
         {{"revokedhostkeys",
           "RevokedHostKeys expands its tokens when the host is resolved (ssh 9.2 at use)"},
          {"dynamicforward", "ssh 9.2 also prints the socket-target LocalForward as a dynamic forward"}}},
        {".ssh/config", "usertokens", {}, {{"user", "User expands %u and %h (ssh 9.2 keeps the text)"}}},
        {".ssh/config", "includeenv", {}, {{"port", "Include expands ${NAME} (ssh 9.2 does not)"}}},
        {".ssh/later.conf",
         "x",
         {},
         {{"port", "Tag and Match tagged/version/localnetwork/sessiontype/command"}},
         true},
    };
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.file + " " + c.alias);
        const std::string path = home + "/" + c.file;
        const SshRun ssh = ssh_g(path, c.alias);

        SystemConfigEnv env(c.approved);
        const std::vector<ConfigFileInput> files{{path, std::nullopt, true}};
        ResolvedHostConfig resolved = resolve_host_config(files, HostConfigRequest{c.alias, {}, {}}, env);
        // This step takes the same object that resolve_host_config returned, and it must come
        // before our_view, which reads the finished result.
        const std::vector<std::string> problems = finish_host_config(resolved, env);
        // The streamed part runs only when the check fails, so front() is never called on an empty
        // vector; the check on unspelled below relies on the same thing.
        EXPECT_TRUE(problems.empty()) << problems.front();
        // A line recorded as an error fails the case even if the resolved values happen to agree
        // with ssh.
        for (const LineRecord& line : resolved.lines) {
            EXPECT_NE(line.status, LineRecord::Status::error)
                << line.source.file << ":" << line.source.line << " " << line.message;
        }
        std::vector<std::string> unspelled;
        const Printed ours = our_view(resolved, env, unspelled);
        EXPECT_TRUE(unspelled.empty()) << "no ssh -G spelling for " << unspelled.front();

        if (c.ssh_refuses) {
            // By now our side has passed through its own checks; only the comparison of values is
            // left out. When an upgraded ssh accepts the file, this fails and calls for the case
            // to be compared like the others.
            EXPECT_NE(ssh.status, 0) << "ssh now takes the file: compare it";
            continue;
        }
        // A fatal check ends the whole test, later cases included, because the map of a failed run
        // would only add misleading mismatches.
        ASSERT_EQ(ssh.status, 0);
        for (const auto& [key, values] : ours) {
            const auto it = ssh.printed.find(key);
            // A key that ssh did not print counts as an empty list, so it is reported as a
            // mismatch and the end iterator is never read.
            const std::vector<std::string> theirs =
                it == ssh.printed.end() ? std::vector<std::string>{} : it->second;
            bool expected_difference = false;
            for (const Difference& d : c.differences)
                expected_difference = expected_difference || d.key == key;
            if (expected_difference) {
                // A listed difference that has gone away is a failure too, which keeps the list
                // true to the installed ssh.
                EXPECT_NE(values, theirs) << key << ": listed as a difference but ssh agrees";
            } else {
                EXPECT_EQ(values, theirs) << key;
            }
        }
    }
}

}  // namespace
}  // namespace quorv::ssh::sshconf

/*
 * Writes small OpenSSH configurations into a temporary home, scans them for hosts, and checks both
 * the scan and the record built from it for the import dialog. The scan resolves each alias into
 * address, user, keys, jump chain and a report of risky options, and refers to the configuration
 * files by their place in one shared list. `config_scan_record` keeps that sharing, so a host's
 * files have to be put back into its options before they are stored. The later tests follow such
 * stored options into the session report, where only approvals made by the user count.
 */
#include "ssh/sshconf/host_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "ipc/sshconfig/commands.hpp"
#include "records/records.hpp"
#include "sessions/route_refs.hpp"
#include "support/temp_home.hpp"

namespace quorv::ipc::sshconfig_cmd {
namespace {

namespace sc = ssh::sshconf;

// The first Host line mixes two plain names with a negated one and two wildcard patterns, of which
// only the plain names are hosts to import. The Match line needs a command to be run before its
// block can apply, and the lowercase `host` shows that keywords ignore case. `db` jumps through
// both other hosts, one of which has a jump of its own.
constexpr const char* kUserConfig = R"(# hosts of the fixture
Include conf.d/*
Host web web2 !neg *.wild ?x
    HostName web.example
    User ann
    Port 2222
    IdentityFile ~/.ssh/id_web
    ForwardAgent yes
    ProxyJump bastion
Host bastion
    HostName bastion.example
    User jump
    Port 2200
Match exec "test -e /nonexistent/quorv"
    Compression yes
host db
    HostName db.internal
    ProxyJump bastion,web
)";

class HostScanTest : public ::testing::Test {
  protected:
    // Members are initialised in the order of declaration, so this one has to stay first: the
    // paths below read HOME and the temporary root after it is constructed.
    test::TempHome home;
    std::filesystem::path user_home = std::getenv("HOME");
    std::string user_path = (user_home / ".ssh" / "config").string();
    std::string system_path = (home.root() / "etc" / "ssh_config").string();
    std::string extra_path = (user_home / ".ssh" / "conf.d" / "extra").string();

    void SetUp() override {
        test::write_file(user_path, kUserConfig);
        // This file has CRLF line ends; a carriage return left on a value would break the checks
        // on "extra".
        test::write_file(extra_path, "Host extra\r\n    HostName extra.example\r\n");
        test::write_file(system_path, "Host sysonly\n    HostName sys.example\n");
    }

    // The list of approved commands is empty, so the command of the Match line is reported as
    // waiting for approval. A failed scan throws, since a helper that returns a value cannot use
    // ASSERT, and the test then fails with the scan's message.
    sc::HostScan scan() {
        sc::SystemConfigEnv env(std::vector<std::string>{}, (home.root() / "etc").string());
        auto found = sc::scan_config_hosts(env, user_path, system_path);
        if (!found) throw std::runtime_error(found.error().message);
        return std::move(found).value();
    }
};

// The result points into `scan`, so the caller must keep the scan in a variable for as long as it
// uses the host.
const sc::ScannedHost& host_of(const sc::HostScan& scan, std::string_view alias) {
    const auto it =
        std::find_if(scan.hosts.begin(), scan.hosts.end(), [&](auto& h) { return h.alias == alias; });
    if (it == scan.hosts.end()) throw std::runtime_error("no host " + std::string(alias));
    return *it;
}

// Include lines that name more files than one configuration may include are refused with the
// bound's sentence before any host is resolved (each host would read every file again); at the
// bound the scan goes on.
TEST_F(HostScanTest, AnIncludeGlobPastTheFileBoundIsRefusedBeforeAnyHostIsRead) {
    // The first round stays within the bound and the second goes four files over it, so the same
    // set-up shows both outcomes.
    for (std::size_t count : {std::size_t{3}, sc::max_included_files + 4}) {
        SCOPED_TRACE(count);
        std::filesystem::remove_all(user_home / ".ssh" / "many.d");
        for (std::size_t i = 0; i < count; ++i)
            test::write_file(user_home / ".ssh" / "many.d" / ("h" + std::to_string(i)),
                             "Host many" + std::to_string(i) + "\n    Port 2200\n");
        test::write_file(user_path, "Include many.d/*\n");
        // The scan is called directly because the fixture's helper would turn the refusal into an
        // exception.
        sc::SystemConfigEnv env(std::vector<std::string>{}, (home.root() / "etc").string());
        auto found = sc::scan_config_hosts(env, user_path, system_path);
        if (count <= sc::max_included_files) {
            ASSERT_TRUE(found) << found.error().message;
            // One host per included file (the fixture's other files are no longer included).
            EXPECT_EQ(found->hosts.size(), count);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().message, "The OpenSSH configuration " + user_path +
                                                 " was not used: its Include lines name more than 1024 "
                                                 "files, the most Quorv reads for one configuration.");
        }
    }
}

// The user's own file comes first, in its written order, and included files after it, although the
// Include line stands at the top. `sysonly` is no host to import, yet the system file is still
// among the files read.
TEST_F(HostScanTest, AliasesOfEveryFileButTheSystemOneInOrder) {
    const sc::HostScan s = scan();
    std::vector<std::string> aliases;
    for (const auto& h : s.hosts) aliases.push_back(h.alias);
    EXPECT_EQ(aliases, (std::vector<std::string>{"web", "web2", "bastion", "db", "extra"}));
    EXPECT_EQ(s.files, (std::vector<std::string>{user_path, extra_path, system_path}));
}

TEST_F(HostScanTest, AHostCarriesItsAddressKeysJumpsAndFiles) {
    const sc::HostScan s = scan();
    const sc::ScannedHost& web = host_of(s, "web");
    EXPECT_EQ(web.hostname, "web.example");
    EXPECT_EQ(web.port, 2222);
    EXPECT_EQ(web.user, "ann");
    EXPECT_EQ(web.identity_files, (std::vector<std::string>{(user_home / ".ssh" / "id_web").string()}));
    // The jump is written as the alias "bastion" and comes back resolved through that host's own
    // block: address, port 2200 and user, with the alias kept at the end.
    EXPECT_EQ(web.proxy_jump, (std::vector<sc::JumpHost>{{"bastion.example", 2200, "jump", {}, "bastion"}}));
    ASSERT_EQ(web.files.size(), 3u);
    // A host holds places in the scan's list of sources, not the texts; the order is user file,
    // included file, system file.
    EXPECT_EQ(s.sources.at(web.files[0]).role, sc::ScannedFileRole::user);
    EXPECT_EQ(s.sources.at(web.files[0]).text, kUserConfig);
    EXPECT_EQ(s.sources.at(web.files[1]).role, sc::ScannedFileRole::included);
    EXPECT_EQ(s.sources.at(web.files[2]).role, sc::ScannedFileRole::system);
    EXPECT_GT(web.at, 1'700'000'000);

    EXPECT_EQ(host_of(s, "extra").hostname, "extra.example");
    EXPECT_EQ(host_of(s, "extra").port, 22);
}

TEST_F(HostScanTest, TheReportShowsTheWeakeningAndTheUnapprovedCommand) {
    const sc::HostScan s = scan();
    const sc::ScannedHost& web = host_of(s, "web");
    // Nothing has been accepted or approved yet, so the weakening is listed as not accepted and
    // the command as still open.
    ASSERT_EQ(web.report.weakenings.size(), 1u);
    EXPECT_EQ(web.report.weakenings[0].keyword, "ForwardAgent");
    EXPECT_FALSE(web.report.weakenings[0].accepted);
    EXPECT_EQ(web.report.commands, (std::vector<std::string>{"test -e /nonexistent/quorv"}));
    EXPECT_EQ(web.report.host, "web.example");
    // The bastion's block applies to another host only: counted, not listed.
    EXPECT_GT(web.report.otherHostLines, 0u);
}

// `db` names bastion and web, and web itself goes through bastion. Bastion is already in the
// chain, so it is not added again and the length is 2, not 3.
TEST_F(HostScanTest, AJumpChainTakesEachHostOnce) {
    const sc::HostScan s = scan();
    const sc::ScannedHost& db = host_of(s, "db");
    ASSERT_EQ(db.proxy_jump.size(), 2u);
    EXPECT_EQ(db.proxy_jump[0].host, "bastion.example");
    EXPECT_EQ(db.proxy_jump[1].host, "web.example");
    EXPECT_EQ(db.proxy_jump[1].port, 2222);
}

TEST_F(HostScanTest, TheScanProposesOnlyTheImportedOptions) {
    const ConfigScan record = config_scan_record(scan());
    const std::string options = records::to_json(record.hosts.at(0).options);
    // The comparison stops before the value of `at`, which differs from run to run. The file list
    // is empty here because the files travel once, beside the hosts.
    EXPECT_TRUE(options.starts_with(R"({"imported":{"alias":"web","files":[],"at":)")) << options;
    EXPECT_EQ(options.find("lines"), std::string::npos);
    // The files come once for the whole scan; the host names its own by their places.
    ASSERT_EQ(record.hosts.at(0).sources, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(record.sources.at(1).path, extra_path);
    EXPECT_EQ(record.sources.at(1).role, sessions::FileRole::included);
}

// However many hosts a file holds, its text is read and sent once.
TEST_F(HostScanTest, EachFilesTextIsSentOnceWhateverTheNumberOfHosts) {
    // The marker stands once in the file, so the number of times it occurs in the JSON is the
    // number of copies sent, whatever the 300 hosts do.
    std::string config = "# marker-of-the-big-file\n";
    for (int i = 0; i < 300; ++i)
        config += "Host h" + std::to_string(i) + "\n    HostName h" + std::to_string(i) + ".example\n";
    test::write_file(user_path, config);
    const std::string json = records::to_json(config_scan_record(scan()));
    std::size_t copies = 0;
    // Stepping one past each match is what ends the loop; without it the search would find the
    // same place again.
    for (std::size_t at = 0; (at = json.find("marker-of-the-big-file", at)) != std::string::npos; ++at)
        ++copies;
    EXPECT_EQ(copies, 1u);
}

TEST_F(HostScanTest, TheReportTakesTheUsersOwnApprovalsOnly) {
    const ConfigScan record = config_scan_record(scan());
    // What the import dialog saves: the options with the host's files put back from the sources.
    sessions::SshOptions stored = record.hosts.at(0).options;
    for (std::uint32_t place : record.hosts.at(0).sources)
        stored.imported->files.push_back(record.sources.at(place));
    // These two lists belong to the stored entry and may have been filled in by someone else, so
    // on their own they must change nothing in the report.
    stored.accepted_weakenings = {"ForwardAgent yes"};
    stored.approved_commands = {"test -e /nonexistent/quorv"};
    auto accepted = [&](const sessions::SshOptions& options) {
        // The environment gets its approved commands from the converted input and not from the
        // stored options, so the report sees just what a connection would use.
        const sc::SessionOptionsInput input = sessions::effective_connect_options(options);
        sc::SystemConfigEnv base(input.approved_commands, (home.root() / "etc").string());
        const auto r = report_session_options(input, "web.example", 2222, "ann", base);
        return std::make_pair(r.weakenings.at(0).accepted, r.commands);
    };
    EXPECT_EQ(accepted(stored),
              std::make_pair(false, std::vector<std::string>{"test -e /nonexistent/quorv"}));
    // The same two texts in the user's own lists turn the answer round: the weakening is accepted
    // and no command is left to approve.
    stored.my_accepted_weakenings = std::vector<std::string>{"ForwardAgent yes"};
    stored.my_approved_commands = std::vector<std::string>{"test -e /nonexistent/quorv"};
    EXPECT_EQ(accepted(stored), std::make_pair(true, std::vector<std::string>{}));
}

// Options typed into a session have no file behind them, so each reported line gives "command
// line" as its origin.
TEST_F(HostScanTest, TypedLinesAreReportedAsSetInTheSession) {
    sessions::SshOptions options;
    options.lines = {"Compression yes", "ForwardX11 yes"};
    sc::SystemConfigEnv base(std::vector<std::string>{}, (home.root() / "etc").string());
    const auto r =
        report_session_options(sessions::effective_connect_options(options), "h.example", 22, "", base);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_TRUE(
        std::all_of(r.lines.begin(), r.lines.end(), [](auto& l) { return l.at.file == "command line"; }));
    // Of the two typed lines only ForwardX11 counts as a weakening, and typing it does not accept
    // it: it still waits for the user.
    ASSERT_EQ(r.weakenings.size(), 1u);
    EXPECT_EQ(r.weakenings[0].keyword, "ForwardX11");
    EXPECT_FALSE(r.weakenings[0].accepted);
}

}  // namespace
}  // namespace quorv::ipc::sshconfig_cmd

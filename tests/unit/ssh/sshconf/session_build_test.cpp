// The session options builder over the real configuration reader: stored files of an imported
// session, Match exec only when approved (run through /bin/sh), the host-key policy's files and
// modes, IdentityFile expansion, and the lines a jump host sets aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ssh/sshconf/session_options.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::sshconf {
namespace {

namespace fs = std::filesystem;

SessionOptionsInput imported(std::string text, std::vector<std::string> approved = {}) {
    SessionOptionsInput in;
    in.imported = StoredConfig{"web", {{"/home/u/.ssh/config", std::move(text), true}}};
    in.approved_commands = std::move(approved);
    in.lines_checked = true;
    return in;
}

TEST(SessionBuild, MatchExecRunsOnlyWhenApproved) {
    test::TempHome home;
    const fs::path marker = home.root() / "ran";
    const std::string command = "touch " + marker.string();
    const std::string config =
        "Match exec \"" + command + "\"\n  EscapeChar %\nHost web\n  HostName 127.0.0.1\n";

    const SessionOptionsInput unapproved = imported(config);
    const SessionOptions refused = build_session_options(&unapproved, "10.0.0.1", 22, "u", false);
    EXPECT_FALSE(fs::exists(marker));
    ASSERT_TRUE(refused.session_channel);
    EXPECT_EQ(refused.session_channel->escape_char, '~');

    const SessionOptionsInput approved = imported(config, {command});
    const SessionOptions ran = build_session_options(&approved, "10.0.0.1", 22, "u", false);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(ran.session_channel->escape_char, '%');
}

TEST(SessionBuild, HostKeyPolicyFromTheStoredConfiguration) {
    test::TempHome temp;
    const SessionOptionsInput in = imported(
        "Host web\n"
        "  UserKnownHostsFile ~/.ssh/other /etc/kh\n"
        "  StrictHostKeyChecking off\n"
        "  HostKeyAlias Web-Key\n"
        "  RequiredRSASize +2048\n"
        "  RevokedHostKeys ~/.ssh/krl\n"
        "  ProxyJump bastion\n"
        "  IdentityFile ~/.ssh/id_%r_%h\n");
    const SessionOptions o = build_session_options(&in, "10.0.0.1", 2222, "alice", false);
    ASSERT_TRUE(o.host_keys);
    const HostKeyPolicy& p = *o.host_keys;
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(p.user_known_hosts_files, (std::vector<std::string>{home + "/.ssh/other", "/etc/kh"}));
    EXPECT_EQ(p.global_known_hosts_files,
              (std::vector<std::string>{"/etc/ssh/ssh_known_hosts", "/etc/ssh/ssh_known_hosts2"}));
    EXPECT_EQ(p.revoked_keys_files, (std::vector<std::string>{home + "/.ssh/krl"}));
    // "off" is stored as "no" and not accepted: ask.
    EXPECT_EQ(p.strict_host_key_checking, StrictHostKeyChecking::ask);
    EXPECT_EQ(p.host_key_alias, "web-key");
    EXPECT_EQ(p.required_rsa_size, 2048u);
    EXPECT_TRUE(p.proxy_in_use);
    EXPECT_TRUE(p.known_hosts_check);
    EXPECT_EQ(p.update_host_keys, 0);
    EXPECT_EQ(p.second_host_key_algorithms.size(), 6u);
    ASSERT_TRUE(o.auth);
    EXPECT_EQ(o.auth->identity_files, (std::vector<std::string>{home + "/.ssh/id_alice_10.0.0.1"}));

    const SessionOptionsInput plain = imported("Host web\n  UserKnownHostsFile ~/.ssh/known_hosts\n");
    EXPECT_EQ(build_session_options(&plain, "h", 22, "u", false).host_keys->update_host_keys, 1);
    const SessionOptionsInput none =
        imported("Host web\n  UserKnownHostsFile none\n  RequiredRSASize 2048bits\n");
    const SessionOptions n = build_session_options(&none, "h", 22, "u", false);
    EXPECT_TRUE(n.host_keys->user_known_hosts_files.empty());
    EXPECT_TRUE(n.host_keys->known_hosts_check);
    EXPECT_EQ(n.host_keys->required_rsa_size, 1024u);
}

TEST(SessionBuild, AJumpHostSetsTheSessionsOwnLinesAside) {
    test::TempHome temp;
    SessionOptionsInput in;
    in.lines = {"ForwardAgent yes", "ProxyCommand nc %h %p"};
    const SessionOptions hop = build_session_options(&in, "h", 22, "u", true);
    EXPECT_FALSE(hop.forwarding);
    EXPECT_FALSE(hop.refuse_connection);
    EXPECT_FALSE(hop.host_keys->proxy_in_use);

    // Typed for a connection without a saved session, the lines are the user's own input: the agent
    // is forwarded, and the command still needs its approval.
    const SessionOptions typed = build_session_options(&in, "h", 22, "u", false);
    ASSERT_TRUE(typed.forwarding);
    EXPECT_TRUE(std::holds_alternative<AgentDefault>(typed.forwarding->agent));
    EXPECT_EQ(typed.refuse_connection, proxy_command_refusal("nc %h %p"));
    // A saved session's line needs the user's acceptance.
    in.lines_checked = true;
    EXPECT_TRUE(
        std::holds_alternative<AgentOff>(build_session_options(&in, "h", 22, "u", false).forwarding->agent));
}

}  // namespace
}  // namespace quorv::ssh::sshconf

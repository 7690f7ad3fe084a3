// The gates of the session options builder with approvals signed as the session commands sign
// them: each weakening or program takes effect only with the current user's own approval for this
// session's route; a tampered approval, another user's, or one made for another route gives the
// safe value. The session's own lines count as the user's input only without a saved session.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "crypto/random.hpp"
#include "sessions/approvals.hpp"
#include "sessions/route_refs.hpp"
#include "sessions/ssh_approvals.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::sessions {
namespace {

using namespace ssh::sshconf;

struct Gate {
    const char* name;
    std::vector<std::pair<Keyword, std::vector<std::string>>> settings;  // the first one is gated
    std::string approval;                                                // the text to approve
    ApprovalKind kind;
    std::function<bool(const SessionOptions&)> took_effect;
    // LocalForward / DynamicForward arguments of the session (from the same origin as the gated
    // setting), with whether each is dynamic.
    std::vector<std::pair<std::string, bool>> forwards = {};
};

// The bind address the session's first forward listens on: "localhost" once held back.
std::optional<std::string> first_bind(const SessionOptions& o) {
    if (!o.forwarding || o.forwarding->local_forwards.empty()) return std::nullopt;
    const auto* listen = std::get_if<TcpListen>(&o.forwarding->local_forwards.front().listen);
    return listen == nullptr ? std::nullopt : listen->bind_address;
}

std::vector<Gate> gates() {
    using K = Keyword;
    const auto W = ApprovalKind::weakening;
    const auto C = ApprovalKind::command;
    return {
        {"StrictHostKeyChecking no",
         {{K::StrictHostKeyChecking, {"no"}}},
         "StrictHostKeyChecking no",
         W,
         [](const SessionOptions& o) {
             return o.host_keys->strict_host_key_checking == StrictHostKeyChecking::no;
         }},
        {"NoHostAuthenticationForLocalhost",
         {{K::NoHostAuthenticationForLocalhost, {"yes"}}},
         "NoHostAuthenticationForLocalhost yes",
         W,
         [](const SessionOptions& o) { return o.host_keys->no_host_auth_for_localhost; }},
        {"ForwardAgent yes",
         {{K::ForwardAgent, {"yes"}}},
         "ForwardAgent yes",
         W,
         [](const SessionOptions& o) {
             return std::holds_alternative<AgentDefault>(o.forwarding->agent) &&
                    o.session_channel->forward_agent;
         }},
        {"ForwardAgent socket",
         {{K::ForwardAgent, {"/run/a.sock"}}},
         "ForwardAgent /run/a.sock",
         W,
         [](const SessionOptions& o) {
             return o.forwarding->agent == AgentForward(std::string("/run/a.sock"));
         }},
        {"GatewayPorts",
         {{K::GatewayPorts, {"yes"}}},
         "GatewayPorts yes",
         W,
         [](const SessionOptions& o) { return o.forwarding->gateway_ports; }},
        {"LocalForward on every address",
         {},
         "LocalForward *:8080 127.0.0.1:22",
         W,
         [](const SessionOptions& o) { return first_bind(o) == "*"; },
         {{"*:8080 127.0.0.1:22", false}}},
        {"DynamicForward with an empty bind address",
         {},
         "DynamicForward :1080",
         W,
         [](const SessionOptions& o) { return first_bind(o) == ""; },
         {{":1080", true}}},
        {"DynamicForward on 0.0.0.0",
         {},
         "DynamicForward 0.0.0.0:1080",
         W,
         [](const SessionOptions& o) { return first_bind(o) == "0.0.0.0"; },
         {{"0.0.0.0:1080", true}}},
        {"LocalForward on a network address",
         {},
         "LocalForward 192.0.2.7:8080 [2001:db8::1]:80",
         W,
         [](const SessionOptions& o) { return first_bind(o) == "192.0.2.7"; },
         {{"192.0.2.7:8080 [2001:db8::1]:80", false}}},
        {"ForwardX11",
         {{K::ForwardX11, {"yes"}}},
         "ForwardX11 yes",
         W,
         [](const SessionOptions& o) { return o.forwarding->x11 && o.forwarding->x11->display == ":7"; }},
        {"Tunnel",
         {{K::Tunnel, {"point-to-point"}}},
         "Tunnel point-to-point",
         W,
         [](const SessionOptions& o) { return o.tunnel.has_value() && o.forwarding->tunnel.has_value(); }},
        {"GSSAPIDelegateCredentials",
         {{K::GSSAPIDelegateCredentials, {"yes"}}, {K::GSSAPIAuthentication, {"yes"}}},
         "GSSAPIDelegateCredentials yes",
         W,
         [](const SessionOptions& o) {
             return o.auth->gss_login && o.auth->gss_login->delegate_credentials;
         }},
        {"GSSAPIKexAlgorithms group 1",
         {{K::GSSAPIKexAlgorithms, {"gss-group1-sha1-toWM5Slw5Ew8Mqkay+al2g==,gss-group14-sha256-"}},
          {K::GSSAPIKeyExchange, {"yes"}}},
         "GSSAPIKexAlgorithms gss-group1-sha1-toWM5Slw5Ew8Mqkay+al2g==,gss-group14-sha256-",
         W,
         [](const SessionOptions& o) { return o.auth->gss_kex->method_prefixes.size() == 2; }},
        {"GSSAPIKexAlgorithms group 1 by its prefix",
         {{K::GSSAPIKexAlgorithms, {"gss-group1-sha1-,gss-group14-sha256-"}},
          {K::GSSAPIKeyExchange, {"yes"}}},
         "GSSAPIKexAlgorithms gss-group1-sha1-,gss-group14-sha256-",
         W,
         [](const SessionOptions& o) { return o.auth->gss_kex->method_prefixes.size() == 2; }},
        {"HostbasedAcceptedAlgorithms ssh-rsa",
         {{K::HostbasedAcceptedAlgorithms, {"ssh-rsa,ssh-ed25519"}}, {K::HostbasedAuthentication, {"yes"}}},
         "HostbasedAcceptedAlgorithms ssh-rsa,ssh-ed25519",
         W,
         [](const SessionOptions& o) {
             return *o.hostbased_key_types == std::vector<std::string>{"ssh-rsa", "ssh-ed25519"};
         }},
        {"MACs hmac-sha1",
         {{K::MACs, {"hmac-sha1"}}},
         "MACs hmac-sha1",
         W,
         [](const SessionOptions& o) { return o.client.macs == std::vector<std::string>{"hmac-sha1"}; }},
        {"SendEnv",
         {{K::SendEnv, {"LANG", "LC_*"}}},
         "SendEnv LANG LC_*",
         W,
         [](const SessionOptions& o) {
             const auto& env = o.session_channel->env;
             return std::find(env.begin(), env.end(), EnvVar{"LANG", "C.UTF-8"}) != env.end();
         }},
        {"ProxyCommand",
         {{K::ProxyCommand, {"nc %h %p"}}},
         "nc %h %p",
         C,
         [](const SessionOptions& o) { return o.proxy_command && !o.refuse_connection; }},
        {"LocalCommand",
         {{K::LocalCommand, {"echo hi"}}, {K::PermitLocalCommand, {"yes"}}},
         "echo hi",
         C,
         [](const SessionOptions& o) { return o.session_channel->local_command == "echo hi"; }},
        {"KnownHostsCommand",
         {{K::KnownHostsCommand, {"/bin/khc %H"}}},
         "/bin/khc %H",
         C,
         [](const SessionOptions& o) { return o.host_keys->known_hosts_command == "/bin/khc %H"; }},
        {"PKCS11Provider",
         {{K::PKCS11Provider, {"/usr/lib/p11.so"}}},
         "/usr/lib/p11.so",
         C,
         [](const SessionOptions& o) { return o.pkcs11_provider == "/usr/lib/p11.so"; }},
        {"SecurityKeyProvider",
         {{K::SecurityKeyProvider, {"/usr/lib/sk.so"}}},
         "/usr/lib/sk.so",
         C,
         [](const SessionOptions& o) { return o.auth->security_key_provider == "/usr/lib/sk.so"; }},
        {"XAuthLocation",
         {{K::XAuthLocation, {"/opt/x/xauth"}}, {K::ForwardX11, {"yes"}}},
         "/opt/x/xauth",
         C,
         [](const SessionOptions& o) {
             return o.forwarding->x11 && o.forwarding->x11->xauth_path == "/opt/x/xauth";
         }},
    };
}

crypto::SecretBytes random_key() {
    crypto::SecretBytes key(32);
    crypto::fill_random(key.span());
    return key;
}

// The gated setting from `origin`; the others from "command line" and accepted there.
SessionResolution resolution_of(const Gate& g, const std::string& origin) {
    SessionResolution r;
    r.home_dir = "/home/u";
    r.system_dir = "/etc/ssh";
    for (std::size_t i = 0; i < g.settings.size(); ++i) {
        const auto& [k, args] = g.settings[i];
        r.resolved.options.set(k, args, i == 0 ? origin : std::string(command_line_origin));
        if (k == Keyword::SendEnv) r.resolved.send_env = args;
    }
    for (const auto& [text, dynamic] : g.forwards) {
        std::string joined = text;  // the reader joins a LocalForward's two arguments so
        std::replace(joined.begin(), joined.end(), ' ', ':');
        auto forward = parse_forward_spec(joined, dynamic, false);
        EXPECT_TRUE(forward.has_value()) << text;
        if (forward) r.resolved.local_forwards.push_back(ForwardEntry{*forward, LineSource{origin, 1}});
    }
    return r;
}

// Accepting ForwardX11 for the X11 rows that gate something else.
std::vector<std::string> helper_weakenings(const Gate& g) {
    for (std::size_t i = 1; i < g.settings.size(); ++i)
        if (g.settings[i].first == Keyword::ForwardX11) return {"ForwardX11 yes"};
    return {};
}

SessionOptions build(const Gate& g, const SessionOptionsInput& input, const std::string& origin) {
    SessionOptionsInput in = input;
    for (std::string& w : helper_weakenings(g)) in.accepted_weakenings.push_back(std::move(w));
    // Helper settings come from "command line"; without a saved session they count as typed.
    return session_options_from(resolution_of(g, origin), in, "h", false, LibraryAlgorithms::every_name(),
                                fixed_environment({{"LANG", "C.UTF-8"}, {"DISPLAY", ":7"}}));
}

// The options of a saved session whose stored approvals are `stored`, read by `reader` for
// `context`, as a connection takes them.
SessionOptionsInput saved(const std::vector<std::string>& stored, ApprovalKind kind,
                          const ApprovalSigner& reader, const std::string& context) {
    SshOptions o;
    o.lines = {"x"};
    (kind == ApprovalKind::command ? o.approved_commands : o.accepted_weakenings) = stored;
    derive_own_approvals(o, &reader, context);
    return effective_connect_options(o);
}

TEST(OptionGates, EachGateOpensOnlyWithTheUsersOwnSignedApprovalForThisRoute) {
    const ApprovalSigner alice{random_key(), "alice"};
    const ApprovalSigner bob{random_key(), "bob"};
    const std::string ctx = "route-A";
    for (const Gate& g : gates()) {
        SCOPED_TRACE(g.name);
        const std::string file = "/home/u/.ssh/config";
        const std::string own = make_approval(alice.key, alice.user_id, g.kind, ctx, g.approval);

        // Approved by the user for this route: in effect, wherever the line came from.
        EXPECT_TRUE(g.took_effect(build(g, saved({own}, g.kind, alice, ctx), file)));
        EXPECT_TRUE(
            g.took_effect(build(g, saved({own}, g.kind, alice, ctx), std::string(command_line_origin))));

        // Nothing approved; the session's own line of a saved session is not approved by being there.
        EXPECT_FALSE(g.took_effect(build(g, saved({}, g.kind, alice, ctx), file)));
        EXPECT_FALSE(
            g.took_effect(build(g, saved({}, g.kind, alice, ctx), std::string(command_line_origin))));

        // Tampered: another text under the same MAC.
        std::string tampered = own;
        const std::size_t t1 = tampered.find('\t'), t2 = tampered.find('\t', t1 + 1);
        tampered.replace(t1 + 1, t2 - t1 - 1, "eA");  // "x"
        EXPECT_FALSE(g.took_effect(build(g, saved({tampered}, g.kind, alice, ctx), file)));

        // Another user's approval, another route, the other kind.
        const std::string bobs = make_approval(bob.key, bob.user_id, g.kind, ctx, g.approval);
        EXPECT_FALSE(g.took_effect(build(g, saved({bobs}, g.kind, alice, ctx), file)));
        EXPECT_FALSE(g.took_effect(build(g, saved({own}, g.kind, alice, "route-B"), file)));
        const ApprovalKind other =
            g.kind == ApprovalKind::command ? ApprovalKind::weakening : ApprovalKind::command;
        EXPECT_FALSE(g.took_effect(build(
            g, saved({make_approval(alice.key, alice.user_id, other, ctx, g.approval)}, g.kind, alice, ctx),
            file)));

        // Approvals sent with a request for a saved session do not count: only the "my_" lists do.
        SshOptions request;
        request.lines = {"x"};
        request.approved_commands = {g.approval};
        request.accepted_weakenings = {g.approval};
        EXPECT_FALSE(g.took_effect(build(g, effective_connect_options(request), file)));
    }
}

TEST(OptionGates, WithoutASavedSessionNothingIsApproved) {
    for (const Gate& g : gates()) {
        SCOPED_TRACE(g.name);
        SshOptions typed;
        typed.lines = {"x"};
        typed.approved_commands = {g.approval};
        typed.accepted_weakenings = {g.approval};
        const SessionOptionsInput in = ssh_options_input(typed);
        EXPECT_FALSE(g.took_effect(build(g, in, std::string(command_line_origin))));
        EXPECT_FALSE(g.took_effect(build(g, in, "/home/u/.ssh/config")));
    }
}

TEST(OptionGates, RefusalsAndSafeValues) {
    SessionOptionsInput in;
    in.lines = {"x"};
    in.lines_checked = true;
    SessionResolution r;
    r.home_dir = "/home/u";
    r.system_dir = "/etc/ssh";
    r.resolved.options.set(Keyword::ProxyCommand, {"nc %h %p"}, "/cfg");
    SessionOptions o = session_options_from(r, in, "h", false);
    EXPECT_EQ(o.refuse_connection,
              "ProxyCommand \"nc %h %p\" waits for your approval in the session's SSH options");
    EXPECT_FALSE(o.proxy_command);
    r.resolved.refuse_connection = "gone";
    EXPECT_EQ(session_options_from(r, in, "h", false).refuse_connection, "RefuseConnection: gone");

    // Approved: the host the configuration was matched with and HostKeyAlias.
    in.approved_commands = {"nc %h %p"};
    in.imported = StoredConfig{"web", {}};
    r.resolved.refuse_connection.reset();
    r.resolved.options.set(Keyword::HostKeyAlias, {"web-key"}, "/cfg");
    r.resolved.options.set(Keyword::ProxyUseFdpass, {"yes"}, "/cfg");
    o = session_options_from(r, in, "10.0.0.5", false);
    ASSERT_TRUE(o.proxy_command);
    EXPECT_EQ(*o.proxy_command, (ProxyCommandSpec{"nc %h %p", "web", "web-key", true}));
    EXPECT_TRUE(o.host_keys->proxy_in_use);
    EXPECT_TRUE(o.host_keys->known_hosts_check);
    EXPECT_EQ(o.host_keys->second_host_key_algorithms,
              (std::vector<std::string>{"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                        "ecdsa-sha2-nistp521", "rsa-sha2-512", "rsa-sha2-256"}));

    // An auxiliary connection: no channel, forwarding or sharing.
    const SessionOptions aux = session_options_from(r, in, "h", true);
    EXPECT_FALSE(aux.forwarding);
    EXPECT_FALSE(aux.session_channel);
    EXPECT_FALSE(aux.control_sharing);
}

}  // namespace
}  // namespace quorv::sessions

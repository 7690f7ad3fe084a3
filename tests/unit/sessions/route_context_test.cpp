// The route context: the digest of a canonical text built here independently with Boost.JSON
// (objects filled in byte order of their keys) and OpenSSL's SHA-256.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstdio>
#include <functional>

#include "sessions/records.hpp"
#include "sessions/route_context.hpp"

namespace quorv::sessions {
namespace {

namespace json = boost::json;

// An unset value becomes null instead of being skipped, so the later elements keep their
// positions. A set but empty string gives "", which stays distinct from null.
json::value optional_text(const std::optional<std::string>& s) {
    return s ? json::value(*s) : json::value(nullptr);
}

// Writes eleven elements in a fixed order: id, host, port, user name, kind, via session, shell,
// hops, proxy, imported files, option lines. Position is the only label a value has, so reordering
// the calls changes the text and with it the digest.
std::string expected_text(const SessionConfig& s) {
    // Both tables are indexed by the enum's numeric value, so their order must follow the
    // enumerators; a new enumerator needs an entry here or the index runs past the end.
    static const char* kinds[] = {"ssh", "rdp", "vnc", "wsl"};
    static const char* roles[] = {"user", "system", "included"};
    json::array a;
    a.emplace_back(s.id);
    a.emplace_back(s.host);
    a.emplace_back(s.port);
    a.emplace_back(s.username);
    a.emplace_back(kinds[static_cast<int>(s.kind)]);
    a.push_back(optional_text(s.via_session_id));
    a.push_back(optional_text(s.shell));
    // An unset chain is null and an empty one is [], so the two give different digests. The "two
    // hops" row gives [["j1",2222,"u1"],["j2",22,"u2"]], with the hops' logins left out.
    if (s.jump_chain) {
        json::array hops;
        for (const auto& hop : *s.jump_chain)
            hops.push_back(json::array{json::value(hop.host), hop.port, json::value(hop.username)});
        a.push_back(std::move(hops));
    } else {
        a.emplace_back(nullptr);
    }
    if (s.proxy) {
        // Boost.JSON serializes an object in insertion order, so the assignments themselves must
        // follow byte order: "port" comes before "proxy_type" because o sorts before r.
        json::object p;
        p["host"] = s.proxy->host;
        p["port"] = s.proxy->port;
        p["proxy_type"] = s.proxy->proxy_type;
        // Inside the object a missing user name drops its key altogether, unlike the array's
        // elements, which turn into null.
        if (s.proxy->username) p["username"] = *s.proxy->username;
        a.push_back(std::move(p));
    } else {
        a.emplace_back(nullptr);
    }
    // Null covers both a session without options and options without an import; the element after
    // this one tells them apart.
    if (s.ssh_options && s.ssh_options->imported) {
        const Imported& im = *s.ssh_options->imported;
        json::array files;
        for (const auto& f : im.files) {
            json::object file;
            file["path"] = f.path;
            file["role"] = roles[static_cast<int>(f.role)];
            file["text"] = f.text;
            files.push_back(std::move(file));
        }
        // Same key order rule: "alias", "at", "files". The time goes in as a plain signed number,
        // so -1700000000 keeps its minus sign.
        json::object o;
        o["alias"] = im.alias;
        o["at"] = im.at;
        o["files"] = std::move(files);
        a.push_back(std::move(o));
    } else {
        a.emplace_back(nullptr);
    }
    // Options that exist but hold no lines give [], so the "empty options" row ends in null,[]
    // where the plain row ends in null,null. Approved commands are not written.
    if (s.ssh_options) {
        json::array lines;
        for (const auto& l : s.ssh_options->lines) lines.emplace_back(l);
        a.push_back(std::move(lines));
    } else {
        a.emplace_back(nullptr);
    }
    return json::serialize(a);
}

std::string sha256_hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex;
    // Two hex digits and the terminating null that snprintf writes.
    char two[3];
    for (unsigned char b : digest) {
        // The zero padding keeps each byte at two digits, so 0x0a becomes "0a" and 32 bytes give
        // 64 characters.
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

SecretRef secret_ref(std::string provider, std::string entry) {
    SecretRef ref;
    ref.provider = std::move(provider);
    ref.entry_id = std::move(entry);
    return ref;
}

// Leaves the optional route fields unset, so its text ends in six nulls and a row's change shows
// up against them.
SessionConfig base() {
    SessionConfig s;
    s.id = "0b6f6c2e-5d1e-4f7a-9d0e-1c2b3a4d5e6f";
    s.name = "db";
    s.host = "db.example.org";
    s.port = 22;
    s.username = "admin";
    s.auth_method = auth::Agent{};
    return s;
}

std::vector<std::pair<std::string, SessionConfig>> table() {
    std::vector<std::pair<std::string, SessionConfig>> t;
    // Each row starts from a new base session, so changes never add up from one row to the next.
    const auto add = [&](std::string name, const std::function<void(SessionConfig&)>& change) {
        SessionConfig s = base();
        change(s);
        t.emplace_back(std::move(name), std::move(s));
    };
    add("plain", [](SessionConfig&) {});
    add("rdp with shell and via", [](SessionConfig& s) {
        s.kind = SessionKind::rdp;
        s.shell = "/bin/zsh";
        s.via_session_id = "via-1";
    });
    add("empty chain", [](SessionConfig& s) { s.jump_chain.emplace(); });
    add("two hops", [](SessionConfig& s) {
        s.jump_chain = std::vector<JumpHostConfig>{{"j1", 2222, "u1", auth::Password{"pw", std::nullopt}},
                                                   {"j2", 22, "u2", auth::Agent{}}};
    });
    add("proxy with user", [](SessionConfig& s) {
        s.proxy = ProxyConfig{"socks5", "proxy.local", 1080, "puser", "secret", secret_ref("passbolt", "e1")};
    });
    add("proxy without user", [](SessionConfig& s) { s.proxy = ProxyConfig{"http", "p", 3128, {}, {}, {}}; });
    add("empty options", [](SessionConfig& s) { s.ssh_options.emplace(); });
    add("imported options", [](SessionConfig& s) {
        SshOptions o;
        o.lines = {"Compression yes", "ServerAliveInterval 30"};
        o.imported = Imported{"db",
                              {{"/home/u/.ssh/config", "Host db\n\tUser \"admin\"\\", FileRole::user},
                               {"/etc/ssh/ssh_config", "", FileRole::included}},
                              -1700000000};
        // The expected text has no place for this value, so the row fails if approved commands
        // reach the context.
        o.approved_commands = {"never enters"};
        s.ssh_options = o;
    });
    add("non-ascii and escapes", [](SessionConfig& s) {
        s.host = "häst.例え/路径";
        // The space after \x01 matters: a hex escape takes every hex digit that follows, and the b
        // of "back" is one.
        s.username = "tab\there \"quoted\" \x01 back\\slash";
    });
    return t;
}

TEST(RouteContext, MatchesTheCanonicalTextComputedIndependently) {
    for (const auto& [name, session] : table()) {
        SCOPED_TRACE(name);
        const std::string text = expected_text(session);
        // The text is compared before the digest, so a failure shows whether the serialization or
        // the hashing differs.
        EXPECT_EQ(route_context_text(session), text);
        const std::string context = session_route_context(session);
        EXPECT_EQ(context, sha256_hex(text));
        EXPECT_EQ(context.size(), 64u);
    }
    // A literal anchors the format, since a mistake made both in the helper above and in the
    // tested code would pass the loop.
    EXPECT_EQ(
        route_context_text(base()),
        R"(["0b6f6c2e-5d1e-4f7a-9d0e-1c2b3a4d5e6f","db.example.org",22,"admin","ssh",null,null,null,null,null,null])");
}

TEST(RouteContext, OnlyRouteFieldsChangeIt) {
    const std::string reference = session_route_context(base());
    // Each of these changes one field that has no element in the text, so the digest must stay
    // equal to the reference.
    const std::vector<std::function<void(SessionConfig&)>> same = {
        [](SessionConfig& s) { s.name = "other"; },
        [](SessionConfig& s) { s.tags = {"t"}; },
        [](SessionConfig& s) { s.folder_id = "f"; },
        [](SessionConfig& s) { s.vault_id = "v"; },
        [](SessionConfig& s) {
            s.auth_method = auth::Password{"pw", std::nullopt};
        },
        [](SessionConfig& s) { s.domain = "CORP"; },
        [](SessionConfig& s) { s.share_path = "/srv"; },
        [](SessionConfig& s) { s.detected_os = "linux"; },
        [](SessionConfig& s) { s.try_agent_keys = true; },
        [](SessionConfig& s) { s.wsl_distro = "Debian"; },
    };
    for (const auto& change : same) {
        SessionConfig s = base();
        change(s);
        EXPECT_EQ(session_route_context(s), reference);
    }
    // The last two changes add only an empty chain or empty options, which is enough because null
    // turns into [].
    const std::vector<std::function<void(SessionConfig&)>> different = {
        [](SessionConfig& s) { s.host = "x"; },           [](SessionConfig& s) { s.port = 2222; },
        [](SessionConfig& s) { s.username = "x"; },       [](SessionConfig& s) { s.kind = SessionKind::vnc; },
        [](SessionConfig& s) { s.jump_chain.emplace(); }, [](SessionConfig& s) { s.ssh_options.emplace(); },
    };
    for (const auto& change : different) {
        SessionConfig s = base();
        change(s);
        EXPECT_NE(session_route_context(s), reference);
    }
    // The proxy's password and reference and a hop's login never enter; its user name does.
    SessionConfig with_proxy = base();
    with_proxy.proxy = ProxyConfig{"socks5", "p", 1080, "u", "one", std::nullopt};
    SessionConfig other_password = with_proxy;
    // Password and reference change together, and one equality check covers both.
    other_password.proxy->password = "two";
    other_password.proxy->password_ref = secret_ref("passbolt", "e");
    EXPECT_EQ(session_route_context(with_proxy), session_route_context(other_password));
    // The passwords still differ here, but the check before showed that they do not count, so the
    // missing user name alone explains the new digest.
    other_password.proxy->username.reset();
    EXPECT_NE(session_route_context(with_proxy), session_route_context(other_password));
    SessionConfig hop = base();
    hop.jump_chain = std::vector<JumpHostConfig>{{"j", 22, "u", auth::Agent{}}};
    SessionConfig hop_login = hop;
    (*hop_login.jump_chain)[0].auth_method = auth::Key{"/k", {}, {}, {}, {}};
    EXPECT_EQ(session_route_context(hop), session_route_context(hop_login));
}

}  // namespace
}  // namespace quorv::sessions

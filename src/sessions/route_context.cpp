#include "sessions/route_context.hpp"

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "records/json_text.hpp"

namespace quorv::sessions {

namespace {

void string_value(std::string& out, std::string_view s) {
    records::append_escaped(out, s);
}

void optional_string(std::string& out, const std::optional<std::string>& s) {
    if (s)
        string_value(out, *s);
    else
        out.append("null");
}

// Writes `"key":` after a comma unless it is the first member.
void key(std::string& out, std::string_view k, bool first = false) {
    if (!first) out.push_back(',');
    string_value(out, k);
    out.push_back(':');
}

void jump_hops(std::string& out, const std::optional<std::vector<JumpHostConfig>>& chain) {
    if (!chain) {
        out.append("null");
        return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < chain->size(); ++i) {
        const JumpHostConfig& hop = (*chain)[i];
        if (i != 0) out.push_back(',');
        out.push_back('[');
        string_value(out, hop.host);
        out.push_back(',');
        records::append_uint(out, hop.port);
        out.push_back(',');
        string_value(out, hop.username);
        out.push_back(']');
    }
    out.push_back(']');
}

// Keys in byte order: host, port, proxy_type, username. The password and its reference never enter.
void proxy(std::string& out, const std::optional<ProxyConfig>& p) {
    if (!p) {
        out.append("null");
        return;
    }
    out.push_back('{');
    key(out, "host", true);
    string_value(out, p->host);
    key(out, "port");
    records::append_uint(out, p->port);
    key(out, "proxy_type");
    string_value(out, p->proxy_type);
    if (p->username) {
        key(out, "username");
        string_value(out, *p->username);
    }
    out.push_back('}');
}

std::string_view role_text(FileRole role) {
    switch (role) {
        case FileRole::system:
            return "system";
        case FileRole::included:
            return "included";
        case FileRole::user:
            break;
    }
    return "user";
}

// Keys in byte order: alias, at, files; each file: path, role, text.
void imported(std::string& out, const std::optional<SshOptions>& options) {
    if (!options || !options->imported) {
        out.append("null");
        return;
    }
    const Imported& im = *options->imported;
    out.push_back('{');
    key(out, "alias", true);
    string_value(out, im.alias);
    key(out, "at");
    records::append_int(out, im.at);
    key(out, "files");
    out.push_back('[');
    for (std::size_t i = 0; i < im.files.size(); ++i) {
        const ConfigFile& f = im.files[i];
        if (i != 0) out.push_back(',');
        out.push_back('{');
        key(out, "path", true);
        string_value(out, f.path);
        key(out, "role");
        string_value(out, role_text(f.role));
        key(out, "text");
        string_value(out, f.text);
        out.push_back('}');
    }
    out.append("]}");
}

void option_lines(std::string& out, const std::optional<SshOptions>& options) {
    if (!options) {
        out.append("null");
        return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < options->lines.size(); ++i) {
        if (i != 0) out.push_back(',');
        string_value(out, options->lines[i]);
    }
    out.push_back(']');
}

}  // namespace

std::string route_context_text(const SessionConfig& s) {
    std::string out;
    out.reserve(128);
    out.push_back('[');
    string_value(out, s.id);
    out.push_back(',');
    string_value(out, s.host);
    out.push_back(',');
    records::append_uint(out, s.port);
    out.push_back(',');
    string_value(out, s.username);
    out.push_back(',');
    string_value(out, kind_text(s.kind));
    out.push_back(',');
    optional_string(out, s.via_session_id);
    out.push_back(',');
    optional_string(out, s.shell);
    out.push_back(',');
    jump_hops(out, s.jump_chain);
    out.push_back(',');
    proxy(out, s.proxy);
    out.push_back(',');
    imported(out, s.ssh_options);
    out.push_back(',');
    option_lines(out, s.ssh_options);
    out.push_back(']');
    return out;
}

std::string session_route_context(const SessionConfig& session) {
    const std::string text = route_context_text(session);
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return crypto::hex_encode(digest);
}

}  // namespace quorv::sessions

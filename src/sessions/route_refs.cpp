#include "sessions/route_refs.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <cstdint>
#include <variant>

#include "sessions/route_context.hpp"
#include "ssh/sshconf/route_lines.hpp"
#include "text/shorten.hpp"

namespace quorv::sessions {

namespace json = boost::json;

namespace {

constexpr std::size_t kDisplayLimit = 200;

std::string display_text(std::string_view text) {
    return text::clean_and_shorten(text, kDisplayLimit);
}

std::string host_port(std::string_view host, std::uint16_t port) {
    return std::string(host) + ":" + std::to_string(port);
}

bool has_jumps(const SessionConfig& s) {
    return s.jump_chain && !s.jump_chain->empty();
}

const SecretRef* auth_ref(const AuthMethod& method, std::string_view which) {
    if (const auto* p = std::get_if<auth::Password>(&method.as_variant()); p && which == "password")
        return p->password_ref ? &*p->password_ref : nullptr;
    if (const auto* k = std::get_if<auth::Key>(&method.as_variant()); k && which == "passphrase")
        return k->passphrase_ref ? &*k->passphrase_ref : nullptr;
    return nullptr;
}

// "password" or "passphrase" when the method holds a reference, else empty.
std::string_view auth_slot(const AuthMethod& method) {
    if (auth_ref(method, "password")) return "password";
    if (auth_ref(method, "passphrase")) return "passphrase";
    return {};
}

json::array route_lines(const SessionConfig& s) {
    json::array lines;
    if (!s.ssh_options) return lines;
    for (const ssh::sshconf::RouteLine& line : ssh::sshconf::route_option_lines(s.ssh_options->lines))
        lines.emplace_back(display_text(line.keyword + " " + line.args));
    return lines;
}

}  // namespace

namespace {

ssh::sshconf::SessionOptionsInput options_base(const SshOptions& options) {
    ssh::sshconf::SessionOptionsInput in;
    if (options.imported) {
        ssh::sshconf::StoredConfig stored;
        stored.alias = options.imported->alias;
        for (const ConfigFile& f : options.imported->files)
            stored.files.push_back({f.path, f.text, f.role == FileRole::user});
        in.imported = std::move(stored);
    }
    in.lines = options.lines;
    return in;
}

}  // namespace

ssh::sshconf::SessionOptionsInput ssh_options_input(const SshOptions& options) {
    ssh::sshconf::SessionOptionsInput in = options_base(options);
    in.approved_commands = options.approved_commands;
    in.accepted_weakenings = options.accepted_weakenings;
    return in;
}

ssh::sshconf::SessionOptionsInput effective_connect_options(const SshOptions& options) {
    ssh::sshconf::SessionOptionsInput in = options_base(options);
    in.approved_commands = options.my_approved_commands.value_or(std::vector<std::string>{});
    in.accepted_weakenings = options.my_accepted_weakenings.value_or(std::vector<std::string>{});
    in.lines_checked = true;
    return in;
}

std::vector<std::string> ref_slot_names(const SessionConfig& session) {
    std::vector<std::string> slots;
    if (auto own = auth_slot(session.auth_method); !own.empty()) slots.emplace_back(own);
    if (session.jump_chain)
        for (std::size_t i = 0; i < session.jump_chain->size(); ++i)
            if (auto hop = auth_slot((*session.jump_chain)[i].auth_method); !hop.empty())
                slots.push_back("jump:" + std::to_string(i) + ":" + std::string(hop));
    if (!has_jumps(session) && session.proxy && session.proxy->password_ref) slots.emplace_back("proxy");
    return slots;
}

const SecretRef* find_ref_slot(const SessionConfig& session, std::string_view slot) {
    if (slot == "password" || slot == "passphrase") return auth_ref(session.auth_method, slot);
    if (slot == "proxy")
        return session.proxy && session.proxy->password_ref ? &*session.proxy->password_ref : nullptr;
    if (slot.starts_with("jump:") && session.jump_chain) {
        const auto colon = slot.find(':', 5);
        if (colon == std::string_view::npos) return nullptr;
        std::size_t index = 0;
        for (char c : slot.substr(5, colon - 5)) {
            if (c < '0' || c > '9') return nullptr;
            index = index * 10 + static_cast<std::size_t>(c - '0');
            if (index > session.jump_chain->size()) return nullptr;
        }
        if (colon == 5 || index >= session.jump_chain->size()) return nullptr;
        return auth_ref((*session.jump_chain)[index].auth_method, slot.substr(colon + 1));
    }
    return nullptr;
}

std::optional<std::string> untrusted_refs_request(const SessionConfig& session,
                                                  const std::vector<std::string>& slots) {
    json::array refs;
    for (const std::string& slot : slots) {
        const SecretRef* ref = find_ref_slot(session, slot);
        if (!ref || ref->trusted) continue;
        json::object r;
        r["slot"] = slot;
        r["provider"] = ref->provider;
        r["entry_id"] = ref->entry_id;
        refs.push_back(std::move(r));
    }
    if (refs.empty()) return std::nullopt;

    json::object request;
    request["session_id"] = session.id;
    request["session_name"] = session.name;
    request["context"] = session_route_context(session);
    request["host"] = session.host;
    request["port"] = session.port;
    request["username"] = session.username;
    json::array jumps;
    if (session.jump_chain)
        for (const JumpHostConfig& hop : *session.jump_chain)
            jumps.emplace_back(display_text(hop.username + "@" + host_port(hop.host, hop.port)));
    request["jumps"] = std::move(jumps);
    if (session.proxy && !has_jumps(session)) {
        const ProxyConfig& p = *session.proxy;
        const std::string who = p.username ? *p.username + "@" : std::string();
        request["proxy"] = display_text(p.proxy_type + " " + who + host_port(p.host, p.port));
    } else {
        request["proxy"] = nullptr;
    }
    request["route_lines"] = route_lines(session);
    request["via"] = nullptr;
    request["refs"] = std::move(refs);
    return json::serialize(request);
}

Status check_untrusted_refs(const SessionConfig& session, const std::vector<std::string>& slots) {
    auto request = untrusted_refs_request(session, slots);
    if (!request) return {};
    return make_error(Errc::refused, std::string(kUntrustedRefsPrefix) + *request);
}

}  // namespace quorv::sessions

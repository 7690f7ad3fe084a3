#include "sessions/untrusted_refs.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "sessions/ref_slots.hpp"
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

json::array string_array(const std::vector<std::string>& texts) {
    json::array out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.emplace_back(t);
    return out;
}

template <class Route>
json::object route_json(const Route& r, const std::string* context) {
    json::object out;
    out["session_id"] = r.session_id;
    out["session_name"] = r.session_name;
    if (context != nullptr) out["context"] = *context;
    out["host"] = r.host;
    out["port"] = r.port;
    out["username"] = r.username;
    out["jumps"] = string_array(r.jumps);
    out["proxy"] = r.proxy ? json::value(*r.proxy) : json::value(nullptr);
    out["route_lines"] = string_array(r.route_lines);
    return out;
}

std::string goes_through_missing(const SessionConfig& session) {
    return "'" + session.name +
           "' goes through an SSH session that no longer exists, so its password manager entry is not "
           "used. Choose the SSH session to go through in the session's editor.";
}

}  // namespace

json::value ref_slot_json(const RefSlot& slot) {
    json::object out;
    out["slot"] = slot.slot;
    out["provider"] = slot.provider;
    out["entry_id"] = slot.entry_id;
    return out;
}

json::value untrusted_refs_json(const UntrustedRefs& refs) {
    json::object out = route_json(refs, &refs.context);
    out["via"] = refs.via ? json::value(route_json(*refs.via, nullptr)) : json::value(nullptr);
    json::array slots;
    for (const RefSlot& s : refs.refs) slots.push_back(ref_slot_json(s));
    out["refs"] = std::move(slots);
    return out;
}

RouteSummary summarize_session_route(const SessionConfig& session) {
    RouteSummary r;
    r.session_id = session.id;
    r.session_name = session.name;
    r.host = session.host;
    r.port = session.port;
    r.username = session.username;
    const bool jumps = session.jump_chain && !session.jump_chain->empty();
    if (jumps)
        for (const JumpHostConfig& hop : *session.jump_chain)
            r.jumps.push_back(display_text(hop.username + "@" + host_port(hop.host, hop.port)));
    if (session.proxy && !jumps) {
        const ProxyConfig& p = *session.proxy;
        const std::string who = p.username && !p.username->empty() ? *p.username + "@" : std::string();
        r.proxy = display_text(p.proxy_type + " " + who + host_port(p.host, p.port));
    }
    if (session.ssh_options)
        for (const ssh::sshconf::RouteLine& line :
             ssh::sshconf::route_option_lines(session.ssh_options->lines))
            r.route_lines.push_back(display_text(line.keyword + " " + line.args));
    return r;
}

Result<std::optional<UntrustedRefs>> untrusted_secret_refs(const SessionConfig& session,
                                                           const SessionConfig* via,
                                                           const std::vector<std::string>& names) {
    std::vector<RefSlot> taken;
    for (const ConstRefSlot& s : secret_ref_slots(session)) {
        if (s.ref->trusted) continue;
        if (std::find(names.begin(), names.end(), s.name) == names.end()) continue;
        taken.push_back({s.name, s.ref->provider, s.ref->entry_id});
    }
    if (taken.empty()) return std::optional<UntrustedRefs>{};
    std::optional<std::string> context = session_context_with_via(session, via);
    if (!context) return make_error(Errc::refused, goes_through_missing(session));
    RouteSummary route = summarize_session_route(session);
    UntrustedRefs out{std::move(route.session_id),
                      std::move(route.session_name),
                      std::move(*context),
                      std::move(route.host),
                      route.port,
                      std::move(route.username),
                      std::move(route.jumps),
                      std::move(route.proxy),
                      std::move(route.route_lines),
                      std::nullopt,
                      {}};
    if (session.kind == SessionKind::vnc && via != nullptr && session.via_session_id &&
        !session.via_session_id->empty())
        out.via = summarize_session_route(*via);
    out.refs = std::move(taken);
    return std::optional<UntrustedRefs>(std::move(out));
}

Status require_trusted_refs(const SessionConfig& session, const SessionConfig* via,
                            const std::vector<std::string>& names) {
    QUORV_TRY(std::optional<UntrustedRefs> refs, untrusted_secret_refs(session, via, names));
    if (!refs) return ok_status();
    return make_error(Errc::refused,
                      std::string(kUntrustedRefsPrefix) + json::serialize(untrusted_refs_json(*refs)));
}

}  // namespace quorv::sessions

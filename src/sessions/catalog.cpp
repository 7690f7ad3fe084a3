#include "sessions/catalog.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <unordered_map>

#include "crypto/random.hpp"
#include "logging/log.hpp"
#include "records/json_text.hpp"
#include "sessions/limits.hpp"
#include "sessions/lookup.hpp"
#include "sessions/sorted_json.hpp"
#include "sessions/trust.hpp"
#include "text/utf8.hpp"

namespace quorv::sessions {

namespace asio = boost::asio;

namespace {

// Built outside coroutine frames: GCC 12 cannot keep an initializer list across a suspension.
std::vector<std::string> session_categories() {
    return {"session", "custom:session"};
}

bool is_blank(std::string_view s) noexcept {
    return text::trim_white_space_start(s).empty();
}

std::optional<std::string> unless_blank(const std::optional<std::string>& s) {
    if (!s || is_blank(*s)) return std::nullopt;
    return s;
}

// Moves JSON text into a wipe-on-release buffer and wipes the text's whole allocation.
crypto::SecretBytes payload_of(std::string& json) {
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(std::string_view(json));
    json.resize(json.capacity());
    for (char& c : json) static_cast<volatile char&>(c) = 0;
    json.clear();
    return payload;
}

// A session read from a decrypted payload, or nothing; the payload is wiped either way.
std::optional<SessionConfig> parse_payload(crypto::SecretBytes& payload) {
    std::optional<SessionConfig> out;
    if (records::is_valid_utf8(payload.view())) {
        if (auto session = read_session_text(payload.view())) out = std::move(*session);
    }
    payload.wipe();
    return out;
}

}  // namespace

SessionConfig build_session(const NewSession& in, std::string id) {
    SessionConfig s;
    s.id = std::move(id);
    s.name = in.name;
    s.host = in.host;
    s.port = in.port;
    s.username = in.username;
    s.auth_method = in.auth_method;
    s.kind = in.kind.value_or(SessionKind::ssh);
    s.domain = unless_blank(in.domain);
    s.share_path = unless_blank(in.share_path);
    if (in.try_agent_keys.value_or(false)) s.try_agent_keys = true;
    if (in.via_session_id && !in.via_session_id->empty()) s.via_session_id = in.via_session_id;
    s.wsl_distro = in.wsl_distro;
    s.folder_id = in.folder_id;
    s.tags = in.tags;
    if (in.detected_os && !in.detected_os->empty())
        s.detected_os = in.detected_os;
    else if (s.kind == SessionKind::rdp)
        s.detected_os = "windows";
    s.jump_chain = in.jump_chain;
    s.proxy = in.proxy;
    s.shell = in.shell;
    if (s.kind == SessionKind::rdp && in.remote_app && !is_blank(in.remote_app->program))
        s.remote_app = in.remote_app;
    if (in.ssh_options && (in.ssh_options->imported || !in.ssh_options->lines.empty()))
        s.ssh_options = in.ssh_options;
    // Trust flags are computed by the back end, never taken from what was entered.
    for_each_secret_ref(s, [](SecretRef& ref) { ref.trusted = false; });
    return s;
}

std::vector<SessionConfig> dedupe_sessions(std::vector<SessionConfig> sessions) {
    std::unordered_map<std::string, std::optional<std::string>> seen;
    seen.reserve(sessions.size());
    std::vector<SessionConfig> kept;
    kept.reserve(sessions.size());
    for (SessionConfig& s : sessions) {
        auto [it, fresh] = seen.try_emplace(s.id, s.vault_id);
        if (!fresh) {
            QLOG_WARN(kLogTarget, "session_list: session {} is in vault {} and again in {}; listing it once",
                      s.id, debug_optional(it->second), debug_optional(s.vault_id));
            continue;
        }
        kept.push_back(std::move(s));
    }
    return kept;
}

asio::awaitable<std::vector<SessionConfig>> list_sessions(vault::VaultManager& manager) {
    std::vector<SessionConfig> all;
    if (!manager.unlocked()) co_return all;
    if (auto internal = internal_vault_id(manager, kSessionsVault)) {
        auto entries = co_await manager.read_secrets_in_categories(*internal, session_categories());
        if (entries) {
            all.reserve(entries->size());
            for (vault::SecretEntry& entry : *entries) {
                if (!entry.value) continue;
                if (auto session = parse_payload(*entry.value)) all.push_back(std::move(*session));
            }
        }
    }
    const std::vector<vault::VaultInfo> listing = co_await manager.list_vaults();
    QLOG_INFO(kLogTarget, "session_list: checking {} user vaults", listing.size());
    for (const vault::VaultInfo& v : listing) {
        if (!is_user_vault_name(v.name)) continue;
        QLOG_INFO(kLogTarget, "session_list: checking vault {} ({})", v.name, v.id);
        auto entries = co_await manager.read_secrets_in_categories(v.id, session_categories());
        if (!entries) {
            QLOG_ERROR(kLogTarget, "session_list: failed to list secrets for vault {}: {}", v.name,
                       entries.message());
            continue;
        }
        QLOG_INFO(kLogTarget, "session_list: vault {} has {} sessions", v.name, entries->size());
        for (vault::SecretEntry& entry : *entries) {
            if (!entry.value) {
                QLOG_ERROR(kLogTarget, "session_list: failed to read secret {}: {}", entry.meta.id,
                           entry.value.message());
                continue;
            }
            auto session = parse_payload(*entry.value);
            if (!session) continue;
            session->vault_id = v.id;
            QLOG_INFO(kLogTarget, "session_list: loaded session: {}", session->name);
            all.push_back(std::move(*session));
        }
    }
    std::vector<SessionConfig> sessions = dedupe_sessions(std::move(all));

    std::unordered_map<std::string, SessionConfig> index;
    index.reserve(sessions.size());
    bool any_via = false;
    for (const SessionConfig& s : sessions)
        any_via = any_via || (s.kind == SessionKind::vnc && s.via_session_id);
    if (any_via)
        for (const SessionConfig& s : sessions) index.emplace(s.id, s);
    for (SessionConfig& s : sessions) {
        const SessionConfig* via = nullptr;
        if (s.kind == SessionKind::vnc && s.via_session_id && !s.via_session_id->empty()) {
            if (auto it = index.find(*s.via_session_id); it != index.end()) via = &it->second;
        }
        evaluate_session_trust(manager, s, via);
    }
    co_return sessions;
}

asio::awaitable<Result<SessionConfig>> read_session(vault::VaultManager& manager, std::string vault_id,
                                                    std::string id) {
    std::string record = record_id_in(manager, kSessionsVault, vault_id, id);
    auto payload = co_await manager.read_secret(std::move(vault_id), std::move(record));
    if (!payload) co_return make_error(Errc::not_found, "Session not found: " + id);
    if (!records::is_valid_utf8(payload->view())) {
        payload->wipe();
        co_return make_error(Errc::invalid_argument,
                             "Invalid UTF-8: invalid utf-8 sequence in session " + id);
    }
    auto session = read_session_text(payload->view());
    payload->wipe();
    if (!session) co_return make_error(Errc::invalid_argument, "Invalid session data: " + session.message());
    co_return std::move(*session);
}

asio::awaitable<std::optional<SessionConfig>> read_via_session(vault::VaultManager& manager,
                                                               const SessionConfig& session) {
    if (session.kind != SessionKind::vnc || !session.via_session_id || session.via_session_id->empty())
        co_return std::nullopt;
    auto located = co_await locate_session(manager, *session.via_session_id);
    if (!located) co_return std::nullopt;
    auto via = co_await read_session(manager, *located, *session.via_session_id);
    if (!via) co_return std::nullopt;
    co_return std::move(*via);
}

asio::awaitable<std::optional<SessionConfig>> resolve_session_trust(vault::VaultManager& manager,
                                                                    SessionConfig& session) {
    std::optional<SessionConfig> via = co_await read_via_session(manager, session);
    evaluate_session_trust(manager, session, via ? &*via : nullptr);
    co_return via;
}

asio::awaitable<Status> rewrite_session(vault::VaultManager& manager, std::string vault_id,
                                        const SessionConfig& session) {
    std::string json = session_json(session);
    std::string record = record_id_in(manager, kSessionsVault, vault_id, session.id);
    co_return co_await manager.update_secret(std::move(vault_id), std::move(record), payload_of(json));
}

asio::awaitable<Result<SessionConfig>> get_session(vault::VaultManager& manager, std::string id) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLocked));
    auto located = co_await locate_session(manager, id);
    if (!located) co_return make_error(Errc::not_found, "Session not found: " + id);
    QUORV_CO_TRY(SessionConfig session, co_await read_session(manager, *located, id));
    // A session in a user vault belongs to the vault it is read from, as the list says: a record
    // taken from another user's share still names the vault it was shared from.
    if (internal_vault_id(manager, kSessionsVault) != located) session.vault_id = *located;
    co_await resolve_session_trust(manager, session);
    co_return session;
}

asio::awaitable<Result<SessionConfig>> create_session(vault::VaultManager& manager, NewSession entered) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLockedCreate));
    {
        SessionConfig checked = build_session(entered, std::string());
        checked.vault_id = entered.vault_id;
        QUORV_CO_CHECK(check_session_lengths(checked));
    }
    std::optional<std::string> storage;
    if (entered.vault_id) {
        for (const vault::VaultInfo& v : co_await manager.list_vaults()) {
            if (v.id == *entered.vault_id && is_user_vault_name(v.name)) {
                QLOG_INFO(kLogTarget, "Storing session in user vault: {}", *entered.vault_id);
                storage = v.id;
                break;
            }
        }
    }
    if (!storage) {
        QUORV_CO_TRY(std::string internal, co_await ensure_internal_vault(manager, kSessionsVault));
        storage = std::move(internal);
    }
    SessionConfig session = build_session(entered, crypto::random_uuid_v4());
    auto internal = co_await ensure_internal_vault(manager, kSessionsVault);
    if (!internal || *internal != *storage) session.vault_id = storage;
    {
        const std::optional<SessionConfig> via = co_await read_via_session(manager, session);
        sign_session_approvals(manager, session, nullptr, via ? &*via : nullptr);
    }

    std::string json = session_json(session);
    QUORV_CO_CHECK(
        co_await manager.put_secret(*storage, record_id_in(manager, kSessionsVault, *storage, session.id),
                                    session.name, vault::SecretCategory::Kind::session, payload_of(json)));
    QLOG_INFO(kLogTarget, "Created session: {} in storage vault: {}", session.id, *storage);
    co_await resolve_session_trust(manager, session);
    co_return session;
}

asio::awaitable<Result<SessionConfig>> update_session(vault::VaultManager& manager, SessionConfig session) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLocked));
    QUORV_CO_CHECK(check_session_lengths(session));
    auto located = co_await locate_session(manager, session.id);
    if (!located) co_return make_error(Errc::not_found, "Session not found: " + session.id);
    auto stored = co_await read_session(manager, *located, session.id);
    if (stored) co_await resolve_session_trust(manager, *stored);
    {
        const std::optional<SessionConfig> via = co_await read_via_session(manager, session);
        sign_session_approvals(manager, session, stored ? &*stored : nullptr, via ? &*via : nullptr);
    }

    QUORV_CO_CHECK(co_await rewrite_session(manager, *located, session));
    QLOG_INFO(kLogTarget, "Updated session: {} in vault: {}", session.id, *located);
    co_await resolve_session_trust(manager, session);
    co_return session;
}

asio::awaitable<Status> delete_session(vault::VaultManager& manager, std::string id) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLocked));
    auto located = co_await locate_session(manager, id);
    if (!located) co_return ok_status();
    QUORV_CO_CHECK(
        co_await manager.delete_secret(*located, record_id_in(manager, kSessionsVault, *located, id)));
    QLOG_INFO(kLogTarget, "Deleted session: {} from vault: {}", id, *located);
    co_return ok_status();
}

asio::awaitable<Result<std::uint32_t>> move_sessions(vault::VaultManager& manager,
                                                     std::vector<std::string> ids,
                                                     std::optional<std::string> folder_id) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLocked));
    const boost::json::value target =
        folder_id ? boost::json::value(*folder_id) : boost::json::value(nullptr);
    std::uint32_t moved = 0;
    for (const std::string& id : ids) {
        auto located = co_await locate_session(manager, id);
        if (!located) continue;
        const std::string record_id = record_id_in(manager, kSessionsVault, *located, id);
        QUORV_CO_TRY(crypto::SecretBytes payload, co_await manager.read_secret(*located, record_id));
        boost::system::error_code ec;
        boost::json::value record = boost::json::parse(payload.view(), ec);
        payload.wipe();
        if (ec) co_return make_error(Errc::invalid_argument, "Invalid session data: " + ec.message());
        if (!record.is_object()) co_return make_error(Errc::invalid_argument, "Invalid session data: " + id);
        boost::json::object& object = record.get_object();
        if (const auto* current = object.if_contains("folder_id"); current && *current == target) continue;
        object["folder_id"] = target;
        std::string json;
        write_sorted_json(json, record);
        QUORV_CO_CHECK(co_await manager.update_secret(*located, record_id, payload_of(json)));
        ++moved;
    }
    QLOG_INFO(kLogTarget, "Moved {} sessions to folder {}", moved, debug_optional(folder_id));
    co_return moved;
}

}  // namespace quorv::sessions

#include "sessions/connect_checks.hpp"

#include "sessions/catalog.hpp"
#include "sessions/lookup.hpp"
#include "sessions/untrusted_refs.hpp"

namespace quorv::sessions {

namespace asio = boost::asio;

namespace {

std::optional<std::string_view> none_if_empty(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    return std::string_view(*id);
}

bool matches(const SessionMatchRequest& request, const SessionConfig& saved) {
    if (request.kind != saved.kind) return false;
    if (request.host != saved.host) return false;
    if (request.port != saved.port) return false;
    if (request.username && *request.username != saved.username) return false;
    if (request.check_via && none_if_empty(request.via_session_id) != none_if_empty(saved.via_session_id))
        return false;
    return true;
}

std::string does_not_match(const SessionConfig& saved) {
    return "This connection does not match the saved session '" + saved.name +
           "', so its password manager entry is not used. Reload the session list and connect again.";
}

std::vector<std::string> password_slot() {
    return {"password"};
}

}  // namespace

asio::awaitable<Result<LoadedSession>> load_session_for_connect(std::shared_ptr<identity::VaultLock> vault,
                                                                std::string session_id) {
    auto state = co_await vault->lock();
    vault::VaultManager& manager = state->manager;
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLocked));
    auto located = co_await locate_session(manager, session_id);
    if (!located) co_return make_error(Errc::not_found, "Session not found: " + session_id);
    QUORV_CO_TRY(SessionConfig session, co_await read_session(manager, *located, session_id));
    std::optional<SessionConfig> via = co_await resolve_session_trust(manager, session);
    co_return LoadedSession{std::move(session), std::move(via)};
}

asio::awaitable<Result<SessionConfig>> load_saved_session(std::shared_ptr<identity::VaultLock> vault,
                                                          std::string session_id) {
    QUORV_CO_TRY(LoadedSession loaded,
                 co_await load_session_for_connect(std::move(vault), std::move(session_id)));
    co_return std::move(loaded.session);
}

asio::awaitable<Result<LoadedSession>> check_connection_matches_session(SessionMatchRequest request) {
    if (!none_if_empty(request.session_id))
        co_return make_error(Errc::invalid_argument, std::string(kRefNeedsSavedSession));
    QUORV_CO_TRY(LoadedSession loaded, co_await load_session_for_connect(request.vault, *request.session_id));
    if (!matches(request, loaded.session))
        co_return make_error(Errc::refused, does_not_match(loaded.session));
    const SessionConfig* via = loaded.via ? &*loaded.via : nullptr;
    QUORV_CO_CHECK(require_trusted_refs(loaded.session, via, password_slot()));
    co_return std::move(loaded);
}

}  // namespace quorv::sessions

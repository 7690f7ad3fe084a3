#include "ipc/db/connect.hpp"

#include <utility>
#include <variant>

#include "db/store/endpoint.hpp"
#include "db/store/route_guard.hpp"
#include "pwmanager/resolve.hpp"
#include "sessions/approvals.hpp"
#include "sessions/connect_checks.hpp"
#include "sessions/route_context.hpp"
#include "state/pwmanager_store.hpp"

namespace quorv::ipc::db_cmd {

namespace asio = boost::asio;

asio::awaitable<Result<std::optional<std::string>>> check_connection_route(state::AppState& state,
                                                                           const db::DbConnection& connection,
                                                                           bool from_editor) {
    if (!db::needs_route_confirmation(connection)) co_return std::optional<std::string>{};
    const auto& via = std::get<sessions::Route::Session>(connection.route.value);
    QUORV_CO_TRY(sessions::LoadedSession loaded,
                 co_await sessions::load_session_for_connect(state.vault_lock, via.session_id));
    const sessions::SessionConfig& session = loaded.session;
    if (auto refused = db::not_ssh_session_error(session)) co_return make_error(Errc::refused, *refused);
    if (from_editor) {
        if (auto refused = db::route_unconfirmed_error(connection, session))
            co_return make_error(Errc::refused, *refused);
    } else {
        std::optional<sessions::ApprovalSigner> signer;
        {
            auto vault = co_await state.vault_lock->lock();
            signer = sessions::approval_signer(vault->manager);
        }
        std::optional<std::string> user;
        if (signer) user = signer->user_id;
        if (auto refused = db::route_changed_error(signer ? &signer->key : nullptr, user, connection,
                                                   *connection.passwordRef, session))
            co_return make_error(Errc::refused, *refused);
    }
    co_return std::optional<std::string>{sessions::session_route_context(session)};
}

asio::awaitable<Status> resolve_connection_password(state::AppState& state, db::DbConnection& connection,
                                                    std::shared_ptr<pwmanager::UnlockScope> scope) {
    if (!connection.passwordRef) co_return ok_status();
    QUORV_CO_TRY(crypto::SecretBytes fetched,
                 co_await pwmanager::resolve_secret_ref(state::pwmanager_store(state),
                                                        *connection.passwordRef, std::move(scope)));
    db::take_fetched_password(connection, fetched);
    co_return ok_status();
}

asio::awaitable<Result<db::ServerInfo>> test_prepared_connection(state::AppState&, db::DbConnection&) {
    co_return make_error(Errc::unavailable, std::string(kTestNotAvailable));
}

}  // namespace quorv::ipc::db_cmd

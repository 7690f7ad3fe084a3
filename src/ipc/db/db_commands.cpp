#include <utility>
#include <variant>

#include "db/store/route_guard.hpp"
#include "db/store/stored_form.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"
#include "ipc/db/frame.hpp"
#include "logging/log.hpp"
#include "sessions/approvals.hpp"
#include "sessions/connect_checks.hpp"
#include "sessions/route_context.hpp"
#include "sessions/untrusted_refs.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::db_cmd {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kNameMissing = "Give the connection a name";
constexpr std::string_view kLiveRouteNotSaved =
    "A terminal tab's connection ends with the tab. Save it through its saved session instead.";

// Signs the route approval of a session-routed connection with a password-manager entry, once the
// editor's view of the route is confirmed; without an unlocked identity it stays unsigned.
asio::awaitable<Status> confirm_route_for_save(state::AppState& state, db::DbConnection& connection) {
    const auto& via = std::get<sessions::Route::Session>(connection.route.value);
    QUORV_CO_TRY(sessions::LoadedSession loaded,
                 co_await sessions::load_session_for_connect(state.vault_lock, via.session_id));
    const sessions::SessionConfig& session = loaded.session;
    if (auto refused = db::not_ssh_session_error(session)) co_return make_error(Errc::refused, *refused);
    if (auto refused = db::route_unconfirmed_error(connection, session))
        co_return make_error(Errc::refused, *refused);
    auto vault = co_await state.vault_lock->lock();
    if (std::optional<sessions::ApprovalSigner> signer = sessions::approval_signer(vault->manager))
        connection.routeApproval = db::sign_db_route_approval(signer->key, signer->user_id, connection.id,
                                                              *connection.passwordRef, session);
    co_return ok_status();
}

}  // namespace

Task<std::vector<db::DbConnectionView>> db_list_connections(state::AppState& state) {
    QUORV_CO_CHECK(databases_on(state));
    auto vault = co_await state.vault_lock->lock();
    auto database = co_await database_state(state).lock();
    QUORV_CO_CHECK(co_await db::load_db_connections(database->saved, vault->manager));
    co_return db::listed_connections(database->saved);
}

Task<db::DbConnectionView> db_save_connection(state::AppState& state, ConnectionArgs& args) {
    db::DbConnection& connection = args.connection;
    PasswordWipe wipe(connection);
    QUORV_CO_CHECK(databases_on(state));
    if (text::trim_white_space(connection.name).empty())
        co_return make_error(Errc::invalid_argument, std::string(kNameMissing));
    if (std::holds_alternative<sessions::Route::Live>(connection.route.value))
        co_return make_error(Errc::invalid_argument, std::string(kLiveRouteNotSaved));
    QUORV_CO_CHECK(co_await prepare_connection(state, connection, args.keepPassword));
    connection.routeApproval.reset();
    if (db::needs_route_confirmation(connection))
        QUORV_CO_CHECK(co_await confirm_route_for_save(state, connection));
    connection.routeContext.reset();
    {
        auto vault = co_await state.vault_lock->lock();
        auto database = co_await database_state(state).lock();
        QUORV_CO_CHECK(co_await db::load_db_connections(database->saved, vault->manager));
        QUORV_CO_CHECK(co_await db::save_db_connection(database->saved, vault->manager, connection));
    }
    QLOG_INFO(kLogTarget, "Saved database connection {}", connection.id);
    co_return db::public_connection(connection);
}

Task<void> db_delete_connection(state::AppState& state, ConnectionIdArgs& args) {
    QUORV_CO_CHECK(databases_on(state));
    // The open database of this id is taken out of the registry and closed before the record goes;
    // no lock is held while it closes.
    std::optional<db::DbEntry> open;
    {
        auto database = co_await database_state(state).lock();
        open = db::take_database(database->open, args.id);
    }
    co_await db::close_entry(std::move(open));
    auto vault = co_await state.vault_lock->lock();
    auto database = co_await database_state(state).lock();
    QUORV_CO_CHECK(co_await db::delete_db_connection(database->saved, vault->manager, args.id));
    QLOG_INFO(kLogTarget, "Deleted database connection {}", args.id);
    co_return ok_status();
}

Task<db::RoutePreview> db_route_preview(state::AppState& state, RoutePreviewArgs& args) {
    QUORV_CO_CHECK(databases_on(state));
    QUORV_CO_TRY(sessions::LoadedSession loaded,
                 co_await sessions::load_session_for_connect(state.vault_lock, args.sessionId));
    if (auto refused = db::not_ssh_session_error(loaded.session))
        co_return make_error(Errc::refused, *refused);
    db::RoutePreview preview;
    preview.route = sessions::summarize_session_route(loaded.session);
    preview.context = sessions::session_route_context(loaded.session);
    co_return preview;
}

Task<db::ServerInfo> db_test_connection(state::AppState& state, ConnectionArgs& args) {
    db::DbConnection& connection = args.connection;
    PasswordWipe wipe(connection);
    QUORV_CO_CHECK(databases_on(state));
    QUORV_CO_CHECK(co_await prepare_connection(state, connection, args.keepPassword));
    const db::ConnectEnv env = co_await connect_env(state);
    co_return co_await db::test_prepared_connection(env, connection);
}

Result<std::vector<db::AnalyzedStatement>> db_analyze(state::AppState& state, AnalyzeArgs& args) {
    QUORV_CHECK(databases_on(state));
    return db::classify_script(args.engine, args.script);
}

}  // namespace quorv::ipc::db_cmd

/*
 * Turns a saved connection record into an open SQL or Redis entry, and asks or closes such an
 * entry. connect_database runs the steps in a fixed order: route check, password, tunnel, open; a
 * failing step ends the call with its error. The route context found by the check is handed to the
 * tunnel, and an OpenRequest gathers the rest for the opener. test_prepared_connection takes the
 * same path, then detects the server and closes the entry.
 */
#include "db/connect/connect.hpp"

#include <utility>
#include <variant>

#include "db/engine_record.hpp"
#include "db/registry/open_database.hpp"
#include "db/registry/redis_entry.hpp"
#include "db/registry/sessions.hpp"
#include "db/store/endpoint.hpp"
#include "db/store/route_guard.hpp"
#include "db/store/stored_form.hpp"
#include "pwmanager/resolve.hpp"
#include "sessions/approvals.hpp"
#include "sessions/connect_checks.hpp"
#include "sessions/route_context.hpp"
#include "tunnel/route_port.hpp"

namespace quorv::db {

namespace asio = boost::asio;

asio::awaitable<Result<std::optional<std::string>>> check_connection_route(const ConnectEnv& env,
                                                                           const DbConnection& connection,
                                                                           bool from_editor) {
    if (!needs_route_confirmation(connection)) co_return std::optional<std::string>{};
    // Relies on needs_route_confirmation being true just for a session route that has a
    // passwordRef: std::get throws on another route, and passwordRef is dereferenced below without
    // a test.
    const auto& via = std::get<sessions::Route::Session>(connection.route.value);
    QUORV_CO_TRY(sessions::LoadedSession loaded,
                 co_await sessions::load_session_for_connect(env.vault, via.session_id));
    const sessions::SessionConfig& session = loaded.session;
    if (auto refused = not_ssh_session_error(session)) co_return make_error(Errc::refused, *refused);
    if (from_editor) {
        if (auto refused = route_unconfirmed_error(connection, session))
            co_return make_error(Errc::refused, *refused);
    } else {
        std::optional<sessions::ApprovalSigner> signer;
        {
            // The vault lock lasts for this block alone; the signer is kept outside it so that the
            // comparison below runs with the lock released.
            auto vault = co_await env.vault->lock();
            signer = sessions::approval_signer(vault->manager);
        }
        std::optional<std::string> user;
        if (signer) user = signer->user_id;
        // Without a signer both the key and the user are passed as absent, and route_changed_error
        // decides what that means for the stored approval.
        if (auto refused = route_changed_error(signer ? &signer->key : nullptr, user, connection,
                                               *connection.passwordRef, session))
            co_return make_error(Errc::refused, *refused);
    }
    // Built from the very session that was checked, so the tunnel expects that route and not one
    // saved in the meantime.
    co_return std::optional<std::string>{sessions::session_route_context(session)};
}

asio::awaitable<Result<crypto::SecretBytes>> login_password(const ConnectEnv& env,
                                                            const DbConnection& connection,
                                                            std::shared_ptr<pwmanager::UnlockScope> scope) {
    // A reference wins over a password stored in the record. With neither, the result is an empty
    // buffer, not an error, and the log-in goes ahead with it.
    if (!connection.passwordRef) {
        if (!connection.password) co_return crypto::SecretBytes{};
        co_return crypto::SecretBytes::copy_of(std::string_view(*connection.password));
    }
    co_return co_await pwmanager::resolve_secret_ref(env.pwmanager, *connection.passwordRef,
                                                     std::move(scope));
}

asio::awaitable<Status> resolve_connection_password(const ConnectEnv& env, DbConnection& connection,
                                                    std::shared_ptr<pwmanager::UnlockScope> scope) {
    if (!connection.passwordRef) co_return ok_status();
    QUORV_CO_TRY(crypto::SecretBytes fetched, co_await login_password(env, connection, std::move(scope)));
    // Reached only after a successful fetch, so a failure leaves the record as it was.
    take_fetched_password(connection, fetched);
    co_return ok_status();
}

namespace {

std::string route_label(const sessions::Route& route) {
    if (const auto* via = std::get_if<sessions::Route::Session>(&route.value))
        return "Session { session_id: \"" + via->session_id + "\" }";
    if (const auto* live = std::get_if<sessions::Route::Live>(&route.value))
        return "Live { connection_id: \"" + live->connection_id + "\" }";
    return "Direct";
}

}  // namespace

// The port is printed as stored: a record without one shows 0, not the engine's default.
std::string connection_label(const DbConnection& connection) {
    return std::string(engine_record(connection.engine).log_name) + " " + connection.username + "@" +
           connection.host + ":" + std::to_string(connection.port) + " via " + route_label(connection.route);
}

asio::awaitable<Result<DbEntry>> connect_database(const ConnectEnv& env, DbConnection connection,
                                                  bool from_editor) {
    // Bound to this call's own copy of the record, not the caller's, and set up before the first
    // step that can return early.
    PasswordWipe wipe(connection);
    // Comes before the password is fetched, so a refused route ends the call without asking the
    // password manager.
    QUORV_CO_TRY(std::optional<std::string> expected_context,
                 co_await check_connection_route(env, connection, from_editor));
    auto scope =
        pwmanager::UnlockScope::create(pwmanager::PromptReason::connect(connection.name), env.prompter);
    OpenRequest request;
    QUORV_CO_TRY(request.password, co_await login_password(env, connection, std::move(scope)));
    request.host = connection.host;
    request.port = endpoint_port(connection);
    if (!std::holds_alternative<sessions::Route::Direct>(connection.route.value)) {
        std::string target_host = endpoint_host(connection.host);
        const std::uint16_t target_port = request.port;
        QUORV_CO_TRY(request.tunnel, co_await tunnel::open_tunnel_port(env.route, connection.route,
                                                                       std::move(expected_context),
                                                                       std::move(target_host), target_port));
        if (request.tunnel) {
            request.host = "127.0.0.1";
            request.port = request.tunnel->local_port();
        }
    }
    request.pool_settings = env.pool_settings;
    request.pool_timer = env.pool_timer;
    request.conn = connection;
    // The copy just made brought the record's password along; the request already carries the one
    // to log in with in its own buffer.
    wipe_password(request.conn);
    if (!engine_record(connection.engine).sql) {
        QUORV_CO_TRY(std::shared_ptr<RedisDatabase> redis, co_await open_redis_database(std::move(request)));
        co_return DbEntry(std::move(redis));
    }
    QUORV_CO_TRY(std::shared_ptr<OpenDatabase> sql, co_await open_database(std::move(request)));
    co_return DbEntry(std::move(sql));
}

asio::awaitable<Result<DetectResult>> detect_entry(const DbEntry& entry) {
    if (const auto* redis = std::get_if<std::shared_ptr<RedisDatabase>>(&entry))
        co_return co_await detect_server(**redis);
    co_return co_await detect_server(*std::get<std::shared_ptr<OpenDatabase>>(entry));
}

asio::awaitable<Result<ServerInfo>> test_prepared_connection(const ConnectEnv& env,
                                                             DbConnection& connection) {
    // Passing true checks the route against the context the editor showed, not a stored approval.
    // The record is copied, so the caller's stays unchanged.
    QUORV_CO_TRY(DbEntry entry, co_await connect_database(env, connection, true));
    // Kept as a Result and not unwrapped here, so that the entry is closed before a detection
    // error is returned.
    Result<DetectResult> detected = co_await detect_entry(entry);
    co_await close_entry(std::move(entry));
    if (!detected) co_return std::move(detected).error();
    co_return std::move(detected->server);
}

// Takes the entry by value, so this coroutine holds it until the closing is done; an empty one is
// ignored.
asio::awaitable<void> close_entry(std::optional<DbEntry> entry) {
    if (!entry) co_return;
    if (auto* sql = std::get_if<std::shared_ptr<OpenDatabase>>(&*entry)) co_await close_database(**sql);
    if (auto* redis = std::get_if<std::shared_ptr<RedisDatabase>>(&*entry)) {
        // The calls still waiting on the server end now, with kClosedBeforeAnswer, however long
        // the server stays silent; they hold the entry until they have.
        auto conns = co_await (*redis)->redis_conns.lock();
        // Closing and clearing happen under one lock, so the next holder finds an empty map, not
        // closed clients.
        for (auto& [index, client] : *conns) client.close();
        conns->clear();
    }
}

}  // namespace quorv::db

#include "db/registry/engine_settings.hpp"

#include <utility>

#include "core/wipe.hpp"
#include "db/mysql/stop_line.hpp"
#include "db/postgres/pg_conn.hpp"
#include "runtime/deadline.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

// Connector/C's client errors for a server that cannot be reached ("Can't connect to server on
// ..."): its non-blocking connect reports a refused TCP connection as 2002, the message of 2003.
constexpr int kMysqlConnectionError = 2002;
constexpr int kMysqlConnectHostError = 2003;

bool unreachable(const Error& error) {
    return error.kind.domain == "mysql" &&
           (error.kind.code == kMysqlConnectionError || error.kind.code == kMysqlConnectHostError);
}

std::optional<std::string> non_empty(const std::optional<std::string>& text) {
    if (text && !text->empty()) return text;
    return std::nullopt;
}

// The password a login is given: a copy of the entry's, none when it is empty.
std::optional<std::string> login_password(const crypto::SecretBytes& password) {
    if (password.empty()) return std::nullopt;
    return std::string(password.view());
}

void wipe_login_password(std::optional<std::string>& password) noexcept {
    if (password) wipe(*password);
    password.reset();
}

}  // namespace

PgTlsMode pg_tls_mode(TlsMode mode) noexcept {
    switch (mode) {
        case TlsMode::require:
            return PgTlsMode::require;
        case TlsMode::disable:
            return PgTlsMode::disable;
        case TlsMode::prefer:
            break;
    }
    return PgTlsMode::prefer;
}

MysqlTls mysql_tls(TlsMode mode) noexcept {
    switch (mode) {
        case TlsMode::require:
            return MysqlTls::require;
        case TlsMode::disable:
            return MysqlTls::disable;
        case TlsMode::prefer:
            break;
    }
    return MysqlTls::prefer;
}

mssql::Encryption mssql_encryption(TlsMode mode) noexcept {
    switch (mode) {
        case TlsMode::require:
            return mssql::Encryption::require;
        case TlsMode::disable:
            return mssql::Encryption::disable;
        case TlsMode::prefer:
            break;
    }
    return mssql::Encryption::prefer;
}

PgOptions pg_connect_options(const OpenDatabase& entry, std::string_view database) {
    PgOptions options;
    options.host = entry.host;
    options.port = entry.port;
    options.user = entry.conn.username;
    options.dbname = std::string(database);
    options.tls = pg_tls_mode(entry.conn.tls);
    return options;
}

MysqlOptions mysql_connect_options(const OpenDatabase& entry) {
    MysqlOptions options;
    options.host = entry.host;
    options.port = entry.port;
    options.user = entry.conn.username;
    options.tls = mysql_tls(entry.conn.tls);
    options.database = non_empty(entry.conn.database);
    return options;
}

mssql::ConnectSettings mssql_connect_settings(const OpenDatabase& entry, std::string_view database) {
    mssql::ConnectSettings settings;
    settings.host = entry.host;
    settings.port = entry.port;
    settings.database = std::string(database);
    settings.user = entry.conn.username;
    settings.password = std::string(entry.password->view());
    settings.encryption = mssql_encryption(entry.conn.tls);
    return settings;
}

ConnFactory pg_factory(PgOptions options, std::shared_ptr<const crypto::SecretBytes> password) {
    return [options = std::move(options),
            password = std::move(password)]() -> asio::awaitable<Result<std::unique_ptr<PooledConn>>> {
        PgOptions login = options;
        login.password = login_password(*password);
        Result<std::unique_ptr<PooledConn>> opened = co_await open_pg_conn(login);
        wipe_login_password(login.password);
        co_return opened;
    };
}

namespace {

// One login as the pool's connections log in: a copy of the password, wiped once the driver has it.
// The stop connection's logins hold the password only while the pool's factory or the entry does:
// after that, a late stop cannot log in and fails (the connection it served is closing anyway).
MysqlStopLine::Login mysql_login(MysqlOptions options, std::weak_ptr<const crypto::SecretBytes> password) {
    return [options = std::move(options),
            password = std::move(password)]() -> asio::awaitable<Result<std::unique_ptr<MysqlConn>>> {
        const std::shared_ptr<const crypto::SecretBytes> held = password.lock();
        if (!held) co_return make_error(Errc::unavailable, "The database was closed");
        MysqlOptions login = options;
        login.password = login_password(*held);
        Result<std::unique_ptr<MysqlConn>> opened = co_await MysqlConn::connect(login);
        wipe_login_password(login.password);
        co_return opened;
    };
}

// Every stop of the pool's connections goes through the entry's one stop connection, each within
// kStopLimit (its login included).
MysqlConn::Stopper mysql_stopper(std::shared_ptr<MysqlStopLine> line) {
    return [line = std::move(line)](std::uint64_t thread) {
        return [](std::shared_ptr<MysqlStopLine> line, std::uint64_t thread) -> asio::awaitable<bool> {
            const std::optional<bool> killed =
                co_await runtime::with_deadline(MysqlConn::kStopLimit, line->kill_query(thread));
            co_return killed.value_or(false);
        }(line, thread);
    };
}

}  // namespace

ConnFactory mysql_factory(MysqlOptions options, std::shared_ptr<const crypto::SecretBytes> password) {
    MysqlStopLine::Login login = mysql_login(options, password);
    // Kept by the factory and by every connection it opened: it closes with the last of them. The
    // factory alone keeps the password for the logins.
    auto line = std::make_shared<MysqlStopLine>(login);
    return [login = std::move(login), line = std::move(line),
            password = std::move(password)]() -> asio::awaitable<Result<std::unique_ptr<PooledConn>>> {
        Result<std::unique_ptr<MysqlConn>> opened = co_await login();
        if (!opened) {
            Error error = std::move(opened).error();
            if (unreachable(error)) error.kind = ErrorKind{Errc::refused, "mysql", error.kind.code};
            co_return error;
        }
        (*opened)->set_stopper(mysql_stopper(line));
        co_return std::unique_ptr<PooledConn>(std::move(*opened));
    };
}

}  // namespace quorv::db

// Database logins against hostile servers on 127.0.0.1: one that never says a word, one that
// answers bytes of no protocol, and one that drips. PostgreSQL and MySQL/MariaDB log in through
// the pool, whose acquire time-out bounds the opening of a connection; SQL Server through its own
// dial and login limits (short ones here). Each ends with a sentence once its bound has passed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/mssql/mssql.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "db/pool/pool.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/hostile_http.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db {
namespace {

using namespace std::chrono_literals;
using testpeers::HostileAnswer;

enum class Client { postgres, mysql, mssql };

constexpr auto kBound = 2s;

// A login to 127.0.0.1:`port` with the client's own code, bounded as the application bounds it.
boost::asio::awaitable<Result<std::unique_ptr<SqlConn>>> log_in(Client client, std::uint16_t port) {
    if (client == Client::mssql) {
        mssql::ConnectSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port;
        settings.user = "sa";
        settings.password = "not-a-secret";
        settings.dial_limit = kBound;
        settings.login_limit = kBound;
        co_return co_await mssql::connect(settings);
    }
    ConnFactory factory;
    if (client == Client::postgres) {
        factory = [port]() -> boost::asio::awaitable<Result<std::unique_ptr<PooledConn>>> {
            PgOptions options{.host = "127.0.0.1",
                              .port = port,
                              .user = "tester",
                              .dbname = "postgres",
                              .tls = PgTlsMode::disable,
                              .password = "not-a-secret"};
            co_return co_await open_pg_conn(options);
        };
    } else {
        factory = [port]() -> boost::asio::awaitable<Result<std::unique_ptr<PooledConn>>> {
            MysqlOptions options{.host = "127.0.0.1",
                                 .port = port,
                                 .user = "tester",
                                 .tls = MysqlTls::disable,
                                 .password = "not-a-secret",
                                 .database = std::nullopt};
            auto opened = co_await MysqlConn::connect(options);
            if (!opened) co_return std::move(opened).error();
            co_return std::unique_ptr<PooledConn>(std::move(*opened));
        };
    }
    PoolSettings settings;
    settings.acquire_timeout = kBound;
    auto pool = co_await ConnPool::create(std::move(factory), settings);
    if (!pool) co_return std::move(pool).error();
    co_return co_await (*pool)->acquire();
}

TEST(HostileDatabaseServer, EveryLoginEndsWithASentenceWithinItsBound) {
    struct Case {
        const char* name;
        Client client;
        HostileAnswer answer;
        std::string error;  // empty: a sentence of the client's own
    };
    const std::vector<Case> cases = {
        {"postgres, silence", Client::postgres, HostileAnswer::silent, kPoolTimeoutText},
        {"postgres, a drip", Client::postgres, HostileAnswer::drip, ""},
        {"postgres, garbage", Client::postgres, HostileAnswer::garbage, ""},
        {"mysql, silence", Client::mysql, HostileAnswer::silent, kPoolTimeoutText},
        {"mysql, a drip", Client::mysql, HostileAnswer::drip, ""},
        {"mysql, garbage", Client::mysql, HostileAnswer::garbage, ""},
        {"sql server, silence", Client::mssql, HostileAnswer::silent, "Timed out logging in to SQL Server"},
        {"sql server, a drip", Client::mssql, HostileAnswer::drip, ""},
        {"sql server, garbage", Client::mssql, HostileAnswer::garbage, ""},
    };
    runtime::Runtime rt{2, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = testpeers::HostileHttp::on_loopback(c.answer);
        auto outcome = rt.block_on(log_in(c.client, server->port()));
        ASSERT_FALSE(outcome.ok());
        if (c.error.empty()) {
            EXPECT_FALSE(outcome.message().empty());
        } else {
            EXPECT_EQ(outcome.message(), c.error);
        }
    }
}

}  // namespace
}  // namespace quorv::db

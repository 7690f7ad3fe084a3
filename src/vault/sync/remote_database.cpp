/*
 * Turns a sync address and token into a database handle whose connections send their SQL over
 * HTTP. The connector carries the options to open_remote_database, which builds the TLS settings
 * once; the handle then shares them with each connection it hands out. Every connection to a
 * usable address owns one HttpPipe: a call builds a request body, posts it, and reads the reply
 * text into a status, a count or rows. Errors from the pipe or the reply reader are returned to
 * the caller unchanged.
 */
#include "vault/sync/remote_database.hpp"

#include "core/wipe.hpp"
#include "vault/errors.hpp"
#include "vault/sync/hrana.hpp"
#include "vault/sync/http_pipe.hpp"
#include "vault/sync/turso_tls.hpp"

namespace quorv::vault::sync {

namespace asio = boost::asio;

namespace {

// Holds no SQL session between calls, because each request closes its stream. Statements that
// depend on each other, such as a transaction, therefore have to go through one execute_batch
// call.
class RemoteConnection final : public DbConnection {
  public:
    explicit RemoteConnection(std::unique_ptr<HttpPipe> pipe) : pipe_(std::move(pipe)) {}

    asio::awaitable<Status> execute_batch(std::string sql) override {
        const std::vector<std::string> statements = split_statements(sql);
        // Blank SQL succeeds without a request, so success here does not show that the service was
        // reached.
        if (statements.empty()) co_return ok_status();
        // Request bodies are named before the wait: GCC 12 destroys temporaries of a co_await
        // expression twice.
        std::string body = batch_request(statements);
        Result<std::string> reply = co_await pipe_->post(std::move(body));
        if (!reply) co_return std::move(reply).error();
        // A 2xx answer only means that the request was accepted; a failed statement is reported
        // inside the body and surfaces here.
        co_return read_batch_reply(*reply);
    }

    asio::awaitable<Result<std::uint64_t>> execute(std::string sql, DbParams params) override {
        std::string body = execute_request(sql, params, false);
        Result<std::string> reply = co_await pipe_->post(std::move(body));
        if (!reply) co_return std::move(reply).error();
        QUORV_CO_TRY(ExecuteReply result, read_execute_reply(*reply));
        co_return result.affected;
    }

    asio::awaitable<Result<DbRows>> query(std::string sql, DbParams params) override {
        std::string body = execute_request(sql, params, true);
        Result<std::string> reply = co_await pipe_->post(std::move(body));
        if (!reply) co_return std::move(reply).error();
        QUORV_CO_TRY(ExecuteReply result, read_execute_reply(*reply));
        co_return std::move(result.rows);
    }

  private:
    std::unique_ptr<HttpPipe> pipe_;
};

// Statements on a connection whose address names no host fail, each with the same error.
class UnusableConnection final : public DbConnection {
  public:
    explicit UnusableConnection(std::string reason) : reason_(std::move(reason)) {}
    asio::awaitable<Status> execute_batch(std::string) override { co_return http_error(reason_); }
    asio::awaitable<Result<std::uint64_t>> execute(std::string, DbParams) override {
        co_return http_error(reason_);
    }
    asio::awaitable<Result<DbRows>> query(std::string, DbParams) override { co_return http_error(reason_); }

  private:
    std::string reason_;
};

class RemoteDatabase final : public DbDatabase {
  public:
    RemoteDatabase(std::string url, std::string token, std::shared_ptr<const TursoTlsConfig> tls)
        : url_(std::move(url)), token_(std::move(token)), tls_(std::move(tls)) {}
    // Pipes already created hold their own copy of the token, so wiping this one does not disturb
    // open connections.
    ~RemoteDatabase() override { wipe(token_); }
    RemoteDatabase(const RemoteDatabase&) = delete;
    RemoteDatabase& operator=(const RemoteDatabase&) = delete;

    // A new connection; no network contact until its first statement.
    asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() override {
        auto endpoint = remote_endpoint(url_);
        // A bad address does not fail connect: the caller gets a connection, and the reason "URL
        // has no host" appears with its first statement.
        if (!endpoint)
            co_return std::shared_ptr<DbConnection>(std::make_shared<UnusableConnection>(endpoint.message()));
        // The token is passed by value; create wipes that copy when it returns, and token_ stays
        // intact for the next connect.
        auto pipe = HttpPipe::create(std::move(endpoint).value(), token_, tls_);
        if (!pipe) co_return std::move(pipe).error();
        co_return std::shared_ptr<DbConnection>(std::make_shared<RemoteConnection>(std::move(pipe).value()));
    }

  private:
    std::string url_;
    std::string token_;
    std::shared_ptr<const TursoTlsConfig> tls_;
};

}  // namespace

Result<std::shared_ptr<DbDatabase>> open_remote_database(const std::string& sync_url,
                                                         const std::string& sync_token,
                                                         const RemoteOptions& options) {
    // Only the certificates are checked here. The address is parsed in connect, so opening
    // succeeds even when it names no host.
    auto tls = turso_tls_config(options.extra_roots_pem);
    if (!tls) return errors::sync("TLS setup failed: " + tls.message());
    return std::shared_ptr<DbDatabase>(
        std::make_shared<RemoteDatabase>(sync_url, sync_token, std::move(tls).value()));
}

VaultManager::RemoteConnector remote_connector(RemoteOptions options) {
    return [options = std::move(options)](const std::string& url, const std::string& token) {
        return open_remote_database(url, token, options);
    };
}

}  // namespace quorv::vault::sync

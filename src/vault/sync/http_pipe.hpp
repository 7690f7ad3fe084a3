// One HTTP connection's worth of requests to the cloud database: POSTs with the bearer token to
// the pipeline address, over libcurl with the shared TLS settings, the connection kept open
// between requests. A request runs on the blocking pool; when the awaiting coroutine is
// cancelled (a time limit) the transfer is aborted at once and the wait ends with
// operation_aborted, as every cancelled operation of the runtime does.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "core/result.hpp"
#include "vault/sync/turso_tls.hpp"

namespace quorv::vault::sync {

class HttpPipe {
  public:
    // No network contact yet.
    static Result<std::unique_ptr<HttpPipe>> create(RemoteEndpoint endpoint, std::string token,
                                                    std::shared_ptr<const TursoTlsConfig> tls);
    ~HttpPipe();
    HttpPipe(const HttpPipe&) = delete;
    HttpPipe& operator=(const HttpPipe&) = delete;

    // The reply body of a 2xx answer; otherwise api_error (status >= 400 with its body) or
    // http_error (no complete reply). One request at a time per pipe; later ones wait.
    boost::asio::awaitable<Result<std::string>> post(std::string body);

    // The curl handles and settings, shared with requests still running (internal).
    struct Shared;

  private:
    explicit HttpPipe(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorv::vault::sync

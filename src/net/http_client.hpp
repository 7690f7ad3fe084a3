// A blocking HTTP client on libcurl with the process-wide TLS settings. Run it on the
// blocking pool, never on a runtime worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/http_header.hpp"

namespace quorv::net {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;
    // Limit for the whole request; the client's own limit (if any) otherwise.
    std::optional<std::chrono::milliseconds> timeout;
    // Body bytes kept in the response; any further bytes are still received and counted, not stored.
    std::optional<std::size_t> body_limit;
    // Once this is true the request is given up (within about a second) and its connection
    // closed; the caller keeps it alive until send() returns.
    const std::atomic<bool>* abandon = nullptr;
};

struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers;  // of the final response, in arrival order
    std::string body;
    // Bytes of the body received, those beyond the request's `body_limit` included.
    std::uint64_t body_length = 0;

    // The first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientOptions {
    std::optional<std::chrono::milliseconds> timeout;
    // Certificates trusted in addition to the system's roots (PEM).
    std::optional<std::filesystem::path> extra_ca_file;
};

// What a request that failed had received: the status of the final response once its header
// was complete (0 when it failed before that, or while following a redirect).
struct HttpFailure {
    long status = 0;
};

class HttpClient {
  public:
    // A client with every setting at its default: no time limit, redirects followed (up to
    // 10, never from https to plain http), proxies from the environment, the system's trust
    // roots, host names checked.
    HttpClient();
    // A client with `options`; fails when the options cannot be used.
    static Result<HttpClient> build(HttpClientOptions options = {});

    Result<HttpResponse> send(const HttpRequest& request) const;
    // As above; on failure `failure` says how far the response had come.
    Result<HttpResponse> send(const HttpRequest& request, HttpFailure& failure) const;
    Result<HttpResponse> get(std::string url) const;

  private:
    explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
    HttpClientOptions options_;
};

// A client with nothing set; when building it fails, the plain default client.
HttpClient default_http_client();

}  // namespace quorv::net

// Fetching small documents (registry feeds, release lists, the files they name) over the blocking
// HTTP client: the text of a status, one client made on first use, and a GET whose failures are
// told in the caller's own words.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace quorv::net {

bool is_success_status(long status) noexcept;
// The standard reason phrase of `status` ("Not Found"); none for a code no standard names.
std::optional<std::string_view> standard_reason(long status) noexcept;
// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);

// Whether `url` is "http://" to localhost, 127.0.0.0/8 or [::1].
bool is_loopback_http(std::string_view url);

// The sentences of one kind of request: where it failed, and how a failing status is told.
struct FetchWording {
    const char* request_failed;  // "Fetch failed: " + the client's words
    const char* status_failed;   // "Registry returned HTTP " + status_text
    const char* read_failed;     // "Read failed: " + the client's words
};

// GET `url` with `timeout`, its body kept up to `limit` bytes (the response's `body_length` tells
// the whole length); a status outside 2xx is a failure. Failures carry `kind` and the wording.
// `abandon`, once true, gives the request up (see HttpRequest).
Result<HttpResponse> get_document(const HttpClient& client, const std::string& url, std::size_t limit,
                                  std::chrono::milliseconds timeout, const FetchWording& words,
                                  ErrorKind kind, const std::atomic<bool>* abandon = nullptr);

// One HTTP client, built the first time it is asked for (a failed build is kept and answered).
class LazyHttpClient {
  public:
    explicit LazyHttpClient(HttpClientOptions options) : options_(std::move(options)) {}
    LazyHttpClient(const LazyHttpClient&) = delete;
    LazyHttpClient& operator=(const LazyHttpClient&) = delete;

    Result<const HttpClient*> get() const;

  private:
    HttpClientOptions options_;
    mutable std::once_flag made_;
    mutable std::optional<Result<HttpClient>> client_;
};

}  // namespace quorv::net

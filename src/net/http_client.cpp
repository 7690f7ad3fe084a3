/*
 * Runs one blocking libcurl transfer per send() call and turns its outcome into a response or a
 * readable error. Each call makes its own easy handle and a Transfer on the stack; on_header and
 * on_body fill that Transfer while curl_easy_perform runs, and send() reads it afterwards.
 * on_header follows the redirect chain as libcurl does, so that the headers kept are those of the
 * latest response and a step from https to http can be stopped. Failures pass through
 * describe_failure, which needs the handle still open.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "net/tls.hpp"

namespace quorv::net {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

Status init_curl_once() {
    // A function-local static runs the global initialisation once, even with several threads
    // arriving together. The result is kept, so a failure is reported to every later caller
    // without another try.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        return make_error(std::string("The HTTP client could not be started: ") + curl_easy_strerror(code) +
                          ".");
    return ok_status();
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only ASCII letters and leaves other bytes alone, so the result does not depend on
        // the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // libcurl hands over header lines with their line ending, so CR and LF go too; the blank line
    // that ends a header then becomes empty, which on_header tests for.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

struct Transfer {
    HttpResponse response;
    // Whether the response being read came over https, and its status.
    bool secure = false;
    long status = 0;
    // Whether the response being read is a redirect that will be followed.
    bool redirect = false;
    // The status of the final response once its header was complete.
    long final_status = 0;
    std::optional<std::size_t> body_limit;
    // Set when a redirect from https to plain http was refused (the transfer is then stopped).
    std::string downgrade;
};

// Called by the transfer at least once a second; a non-zero answer gives the request up.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abandon = static_cast<const std::atomic<bool>*>(user);
    // A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which
    // describe_failure words as given up.
    return abandon->load() ? 1 : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::size_t keep = n;
    if (transfer.body_limit) {
        const std::size_t kept = transfer.response.body.size();
        // With a limit of 10, 8 bytes kept and 5 arriving, min(5, 10 - 8) keeps 2. Testing for a
        // full body first keeps the unsigned subtraction from wrapping.
        keep = kept >= *transfer.body_limit ? 0 : std::min(n, *transfer.body_limit - kept);
    }
    transfer.response.body.append(data, keep);
    transfer.response.body_length += n;
    // Reports the whole piece as taken even when part was dropped; any other count would make
    // libcurl fail the transfer with a write error.
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto& headers = transfer.response.headers;
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();  // a new response (after a redirect or an interim 1xx)
        transfer.redirect = false;
        auto blank = line.find(' ');
        // Takes the three characters after the first blank: "HTTP/1.1 404 Not Found" gives 404. A
        // status line with no blank gives 0, which matches none of the ranges tested below.
        transfer.status =
            blank == std::string_view::npos ? 0 : std::atol(std::string(line.substr(blank + 1, 3)).c_str());
    } else if (trim(line).empty()) {
        // The blank line closes a header. Interim 1xx responses and redirects about to be followed
        // are left out, so a failure after them does not report their status as final.
        if (transfer.status >= 200 && !transfer.redirect) transfer.final_status = transfer.status;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto name = trim(line.substr(0, colon));
        auto value = trim(line.substr(colon + 1));
        if (transfer.status >= 300 && transfer.status < 400 && equals_ignoring_case(name, "location")) {
            // Relative and scheme-relative locations keep the scheme; an absolute one sets it.
            if (starts_with_ignoring_case(value, "http://") && transfer.secure) {
                // Kept for send(), which recognises the refusal by this string being non-empty.
                transfer.downgrade = std::string(value);
                return 0;  // stops the transfer before curl follows
            }
            if (starts_with_ignoring_case(value, "https://")) transfer.secure = true;
            transfer.redirect = true;
        }
        headers.push_back({std::string(name), std::string(value)});
    }
    return size * count;
}

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
    auto* path = static_cast<const std::filesystem::path*>(user);
    // The store still belongs to the SSL context, so it is not freed here. Loading adds to what
    // the store already holds instead of replacing it.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    return X509_STORE_load_file(store, path->c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

std::string strip_end(std::string text) {
    // The messages built below add their own full stop, so "timed out.\n" is cut to "timed out"
    // first.
    while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string describe_failure(CURLcode code, CURL* easy, const std::string& url, const char* errbuf) {
    // libcurl's buffer holds the more specific text but can stay empty for some errors; the
    // generic text for the code then stands in.
    std::string detail = strip_end(errbuf[0] ? errbuf : curl_easy_strerror(code));
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            // CURLE_COULDNT_CONNECT covers many causes, and only the system's errno tells a
            // refusal from the rest.
            if (os_errno == ECONNREFUSED)
                return "Could not connect to " + url + ": the connection was refused.";
            return "Could not connect to " + url + ": " + detail + ".";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Could not find the host of " + url + ": " + detail + ".";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "Could not find the proxy for " + url + ": " + detail + ".";
        case CURLE_ABORTED_BY_CALLBACK:
            return "The request to " + url + " was given up.";
        case CURLE_OPERATION_TIMEDOUT:
            return "The request to " + url + " timed out.";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "The certificate of " + url + " could not be verified: " + detail + ".";
        case CURLE_SSL_CONNECT_ERROR:
            return "The secure connection to " + url + " could not be established: " + detail + ".";
        case CURLE_SSL_CACERT_BADFILE:
            return "The trusted certificates for " + url + " could not be read.";
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return "\"" + url + "\" is not a valid HTTP address.";
        default:
            return "The request to " + url + " failed: " + detail + ".";
    }
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers)
        if (equals_ignoring_case(h.name, name)) return h.value;
    return std::nullopt;
}

HttpClient::HttpClient() {
    (void)init_curl_once();
}

Result<HttpClient> HttpClient::build(HttpClientOptions options) {
    QUORV_CHECK(init_curl_once());
    if (options.extra_ca_file) {
        // Opened only to report an unreadable path now instead of at the first https request. The
        // contents are not parsed until add_extra_ca loads them during a transfer.
        std::FILE* f = std::fopen(options.extra_ca_file->c_str(), "rb");
        if (!f)
            return make_error("Cannot read the certificate file " + options.extra_ca_file->string() + ".");
        std::fclose(f);
    }
    return HttpClient(std::move(options));
}

Result<HttpResponse> HttpClient::get(std::string url) const {
    HttpRequest request;
    request.url = std::move(url);
    return send(request);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
    HttpFailure failure;
    return send(request, failure);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request, HttpFailure& failure) const {
    // Clears what an earlier call may have left, so early returns and a refused redirect report
    // status 0.
    failure = {};
    QUORV_CHECK(init_curl_once());
    EasyPtr easy(curl_easy_init());
    if (!easy) return make_error("The HTTP client could not be started.");
    CURL* h = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.secure = starts_with_ignoring_case(request.url, "https://");
    transfer.body_limit = request.body_limit;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which matters when transfers run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    if (request.abandon != nullptr) {
        // libcurl leaves progress calls off by default, and without this on_progress would not
        // run.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.abandon));
    }
    QUORV_CHECK(apply_tls_defaults(h));
    if (options_.extra_ca_file) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &*options_.extra_ca_file);
    }
    // The request's limit wins: 500 ms there beats 30000 ms in the options. With neither set the
    // option is left alone, and a limit of 0 means no limit to libcurl.
    if (auto limit = request.timeout ? request.timeout : options_.timeout)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit->count()));

    // HEAD needs NOBODY, because naming it only as a custom method would leave libcurl waiting for
    // a body. A GET with a body has to be named, since setting POSTFIELDS below turns the request
    // into a POST.
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // These three methods send a body even when it is empty, so the request states a length of 0.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
        request.method == "PATCH") {
        // The explicit size lets the body contain zero bytes. libcurl does not copy POSTFIELDS, so
        // request.body must stay unchanged until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    ListPtr headers;
    for (const auto& header : request.headers) {
        // "Name;" is libcurl's notation for a header sent with an empty value; "Name:" would
        // instead remove that header.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return make_error("The HTTP client ran out of memory.");
        (void)headers.release();
        // The append returns the list's head, normally the pointer already owned, so ownership is
        // released first; a plain reset would free the list just grown. On a null return the old
        // list is still owned and gets freed.
        headers.reset(grown);
    }
    // No "Expect: 100-continue" round trip for bodies.
    if (!request.body.empty()) {
        curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
    }
    // libcurl only borrows the list, so it has to live past curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(h);
    // Checked before the code, because stopping in on_header surfaces as a general write error
    // that would hide the real reason.
    if (!transfer.downgrade.empty())
        return make_error("The request to " + request.url + " was redirected from https to plain http (" +
                          transfer.downgrade + "); the redirect was refused.");
    if (code != CURLE_OK) {
        failure.status = transfer.final_status;
        return make_error(describe_failure(code, h, request.url, errbuf));
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

HttpClient default_http_client() {
    auto built = HttpClient::build();
    // With default options only libcurl's initialisation can fail here; the fallback client then
    // reports that same error from send().
    if (built.ok()) return std::move(built).value();
    return HttpClient();
}

}  // namespace quorv::net

#include "net/document_fetch.hpp"

#include <boost/beast/http/status.hpp>

#include <utility>

namespace quorv::net {

namespace http = boost::beast::http;

bool is_success_status(long status) noexcept {
    return status >= 200 && status <= 299;
}

std::optional<std::string_view> standard_reason(long status) noexcept {
    if (status < 0 || status > 999) return std::nullopt;
    const auto known = http::int_to_status(static_cast<unsigned>(status));
    // Beast also names three codes of one server's own (444, 499, 599) that no standard lists.
    const bool standard =
        known != http::status::unknown && known != http::status::connection_closed_without_response &&
        known != http::status::client_closed_request && known != http::status::network_connect_timeout_error;
    if (!standard) return std::nullopt;
    const auto reason = http::obsolete_reason(known);
    return std::string_view(reason.data(), reason.size());
}

std::string status_text(long status) {
    std::string text = std::to_string(status);
    const auto reason = standard_reason(status);
    if (!reason) return text + " <unknown status code>";
    return text + " " + std::string(*reason);
}

Result<HttpResponse> get_document(const HttpClient& client, const std::string& url, std::size_t limit,
                                  std::chrono::milliseconds timeout, const FetchWording& words,
                                  ErrorKind kind, const std::atomic<bool>* abandon) {
    HttpRequest request;
    request.abandon = abandon;
    request.url = url;
    request.timeout = timeout;
    request.body_limit = limit;
    HttpFailure failure;
    auto response = client.send(request, failure);
    if (!response) {
        if (failure.status == 0) return make_error(kind, words.request_failed + response.message());
        if (!is_success_status(failure.status))
            return make_error(kind, words.status_failed + status_text(failure.status));
        return make_error(kind, words.read_failed + response.message());
    }
    if (!is_success_status(response->status))
        return make_error(kind, words.status_failed + status_text(response->status));
    return response;
}

Result<const HttpClient*> LazyHttpClient::get() const {
    std::call_once(made_, [this] { client_.emplace(HttpClient::build(options_)); });
    if (!*client_) return client_->error();
    return &client_->value();
}

namespace {

bool is_ipv4_loopback(std::string_view host) {
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

}  // namespace

bool is_loopback_http(std::string_view url) {
    if (!url.starts_with("http://")) return false;
    std::string_view rest = url.substr(7);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string_view::npos) return false;  // no user part
    std::string_view host;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(0, close + 1);
        rest.remove_prefix(close + 1);
    } else {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon);
    }
    if (!rest.empty() && !rest.starts_with(':')) return false;
    std::string lowered(host);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered == "localhost" || lowered == "[::1]" || is_ipv4_loopback(lowered);
}

}  // namespace quorv::net

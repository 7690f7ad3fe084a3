#include "k8s/api_client.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>

#include <fstream>
#include <iterator>
#include <utility>

#include "runtime/deadline.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// A GET of `path` asking for `accept`; a Table or other non-JSON kind also says its body would be JSON.
net::Http1Request get_request(std::string path, std::string accept) {
    net::Http1Request request;
    request.method = "GET";
    request.target = std::move(path);
    request.headers.push_back({"Accept", std::move(accept)});
    if (request.headers.back().value != "application/json")
        request.headers.push_back({"Content-Type", "application/json"});
    return request;
}

std::string trimmed_token(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string join_path(const std::string& base, const std::string& api_path) {
    std::string prefix = base;
    const auto query = prefix.find('?');
    if (query != std::string::npos) prefix.resize(query);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return prefix + api_path;
}

Error transport_error(Error error) {
    error.kind = ErrorKind{Errc::network};
    return error;
}

}  // namespace

Result<std::shared_ptr<ApiClient>> ApiClient::build(ClientConfig config, Endpoint endpoint) {
    std::shared_ptr<asio::ssl::context> tls;
    if (endpoint.tls) {
        QUORV_TRY(tls, make_tls_context(config, endpoint.tls_name));
    }
    net::Http1ClientOptions options;
    options.host = config.server.host.find(':') != std::string::npos ? "[" + config.server.host + "]"
                                                                     : config.server.host;
    options.host += ":" + std::to_string(config.server.port);
    auto connect = [endpoint = std::move(endpoint), tls]() -> asio::awaitable<Result<net::ByteStreamPtr>> {
        co_return co_await connect_endpoint(endpoint, tls);
    };
    auto http = std::make_shared<net::Http1Client>(std::move(connect), std::move(options));
    return std::make_shared<ApiClient>(std::move(config), std::move(http));
}

ApiClient::ApiClient(ClientConfig config, std::shared_ptr<net::Http1Client> http)
    : config_(std::move(config)), http_(std::move(http)) {}

asio::awaitable<Result<std::optional<std::string>>> ApiClient::bearer() const {
    if (config_.token) co_return std::optional<std::string>(*config_.token);
    if (config_.token_file) {
        std::ifstream in(*config_.token_file, std::ios::binary);
        if (!in) co_return make_error(Errc::unavailable, "failed to read token file " + *config_.token_file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        co_return std::optional<std::string>(trimmed_token(std::move(text)));
    }
    if (!config_.exec) co_return std::optional<std::string>();
    {
        std::lock_guard lock(credential_mutex_);
        if (exec_credential_ &&
            (!exec_credential_->expires || *exec_credential_->expires > std::chrono::system_clock::now()))
            co_return std::optional<std::string>(exec_credential_->token);
    }
    ExecConfig exec = *config_.exec;
    std::string server = config_.server.text();
    Result<ExecCredential> fresh = co_await run_exec_plugin(std::move(exec), std::move(server));
    if (!fresh) co_return std::move(fresh).error();
    std::string token = fresh->token;
    {
        std::lock_guard lock(credential_mutex_);
        exec_credential_ = std::move(*fresh);
    }
    co_return std::optional<std::string>(std::move(token));
}

asio::awaitable<Status> ApiClient::prepare(net::Http1Request& request) const {
    request.target = join_path(config_.server.path, request.target);
    QUORV_CO_TRY(std::optional<std::string> token, co_await bearer());
    if (token) request.headers.push_back({"Authorization", "Bearer " + *token});
    co_return ok_status();
}

asio::awaitable<Result<net::Http1Response>> ApiClient::send(net::Http1Request request) const {
    QUORV_CO_CHECK(co_await prepare(request));
    Result<net::Http1Response> response = co_await runtime::with_deadline(
        kCallLimit, http_->send(std::move(request)), std::string(kCallTimedOut));
    if (!response) co_return transport_error(std::move(response).error());
    co_return std::move(*response);
}

asio::awaitable<Result<net::Http1Upgrade>> ApiClient::upgrade(net::Http1Request request) const {
    QUORV_CO_CHECK(co_await prepare(request));
    Result<net::Http1Upgrade> answer = co_await runtime::with_deadline(
        kCallLimit, http_->upgrade(std::move(request)), std::string(kCallTimedOut));
    if (!answer) co_return transport_error(std::move(answer).error());
    co_return std::move(*answer);
}

asio::awaitable<Result<json::value>> ApiClient::read_answer(net::Http1Response response) const {
    Result<std::string> body = co_await response.body.read_all(kMaxAnswer);
    if (!body) co_return transport_error(std::move(body).error());
    if (response.status >= 400 && response.status <= 599) co_return status_error(response.status, *body);
    boost::system::error_code ec;
    json::value parsed = json::parse(*body, ec);
    if (ec) co_return make_error(Errc::invalid_argument, "The answer is not JSON: " + ec.message());
    co_return parsed;
}

asio::awaitable<Result<json::value>> ApiClient::get_json_now(std::string path, std::string accept) const {
    QUORV_CO_TRY(net::Http1Response response, co_await send(get_request(std::move(path), std::move(accept))));
    co_return co_await read_answer(std::move(response));
}

asio::awaitable<Status> ApiClient::read_list_now(std::string path, std::string accept,
                                                 ListReader& reader) const {
    QUORV_CO_TRY(net::Http1Response response, co_await send(get_request(std::move(path), std::move(accept))));
    if (response.status >= 400 && response.status <= 599) {
        Result<std::string> body = co_await response.body.read_all(kMaxListRefusal);
        if (!body) co_return transport_error(std::move(body).error());
        co_return status_error(response.status, *body);
    }
    std::size_t read = 0;
    for (;;) {
        Result<std::optional<std::string>> piece = co_await response.body.next();
        if (!piece) co_return transport_error(std::move(piece).error());
        if (!*piece) break;
        read += (*piece)->size();
        if (read > kMaxListAnswer)
            co_return make_error(Errc::io,
                                 "The answer is larger than " + std::to_string(kMaxListAnswer) + " bytes.");
        QUORV_CO_CHECK(reader.push(**piece));
    }
    co_return reader.finish();
}

asio::awaitable<Result<std::string>> ApiClient::get_text_now(std::string path) const {
    net::Http1Request request;
    request.method = "GET";
    request.target = std::move(path);
    request.headers.push_back({"Accept", "application/json"});
    QUORV_CO_TRY(net::Http1Response response, co_await send(std::move(request)));
    Result<std::string> body = co_await response.body.read_all(kMaxAnswer);
    if (!body) co_return transport_error(std::move(body).error());
    if (response.status >= 400 && response.status <= 599) co_return status_error(response.status, *body);
    co_return std::move(*body);
}

asio::awaitable<Result<json::value>> ApiClient::send_json_now(std::string method, std::string path,
                                                              std::string content_type,
                                                              std::string body) const {
    net::Http1Request request;
    request.method = std::move(method);
    request.target = std::move(path);
    request.headers.push_back({"Accept", "application/json"});
    request.headers.push_back({"Content-Type", std::move(content_type)});
    request.body = std::move(body);
    QUORV_CO_TRY(net::Http1Response response, co_await send(std::move(request)));
    co_return co_await read_answer(std::move(response));
}

template <class T>
asio::awaitable<Result<T>> ApiClient::bounded(asio::awaitable<Result<T>> op) const {
    auto executor = co_await asio::this_coro::executor;
    auto closing = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    {
        std::lock_guard lock(pending_->mutex);
        if (pending_->closed) co_return make_error(Errc::cancelled, std::string(kCallsClosed));
        std::erase_if(pending_->waits, [](const auto& wait) { return wait.expired(); });
        pending_->waits.push_back(closing);
    }
    auto closed = [closing]() -> asio::awaitable<void> {
        boost::system::error_code ec;
        co_await closing->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    };
    auto first = co_await runtime::first_of(
        runtime::with_deadline(kCallLimit, std::move(op), std::string(kCallTimedOut)), closed());
    if (first.index() == 1) co_return make_error(Errc::cancelled, std::string(kCallsClosed));
    co_return std::move(std::get<0>(first));
}

void ApiClient::close_calls() const {
    std::vector<std::weak_ptr<asio::steady_timer>> waits;
    {
        std::lock_guard lock(pending_->mutex);
        pending_->closed = true;
        waits.swap(pending_->waits);
    }
    for (const auto& wait : waits) {
        std::shared_ptr<asio::steady_timer> timer = wait.lock();
        if (!timer) continue;
        // On the timer's own executor (a timer is not to be touched from another thread); an
        // expiry in the past also ends a wait that has not begun yet.
        asio::post(timer->get_executor(),
                   [timer] { timer->expires_at(asio::steady_timer::time_point::min()); });
    }
}

asio::awaitable<Result<json::value>> ApiClient::get_json(std::string path, std::string accept) const {
    co_return co_await bounded(get_json_now(std::move(path), std::move(accept)));
}

asio::awaitable<Status> ApiClient::read_list(std::string path, std::string accept, ListReader& reader) const {
    co_return co_await bounded(read_list_now(std::move(path), std::move(accept), reader));
}

asio::awaitable<Result<std::string>> ApiClient::get_text(std::string path) const {
    co_return co_await bounded(get_text_now(std::move(path)));
}

asio::awaitable<Result<json::value>> ApiClient::send_json(std::string method, std::string path,
                                                          std::string content_type, std::string body) const {
    co_return co_await bounded(
        send_json_now(std::move(method), std::move(path), std::move(content_type), std::move(body)));
}

}  // namespace quorv::k8s

#include "container/engine_client.hpp"

#include <charconv>
#include <utility>

#include "runtime/runtime.hpp"

namespace quorv::container {

namespace asio = boost::asio;

namespace {

std::uint64_t pack(ApiVersion v) {
    return (std::uint64_t{v.major} << 32) | v.minor;
}
ApiVersion unpack(std::uint64_t v) {
    return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v & 0xffffffffU)};
}

std::optional<std::uint32_t> number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    const auto* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ApiVersion> parse_api_version(std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto major = number(text.substr(0, dot));
    auto minor = number(text.substr(dot + 1));
    if (!major || !minor) return std::nullopt;
    return ApiVersion{*major, *minor};
}

std::string path_of_target(std::string_view target) {
    const auto scheme = target.find("://");
    if (scheme == std::string_view::npos || target.substr(0, scheme).find('/') != std::string_view::npos)
        return std::string(target);
    const auto path = target.find('/', scheme + 3);
    if (path == std::string_view::npos) return "/";
    return std::string(target.substr(path));
}

std::string engine_no_answer(std::chrono::seconds total) {
    return "The engine did not answer within " + std::to_string(total.count()) + " s.";
}

EngineClient::EngineClient(net::Http1Client::Connector connect, EngineLimits limits)
    : limits_(limits),
      http_(std::move(connect), net::Http1ClientOptions{.host = std::string(kEngineHostName),
                                                        .max_idle = 4,
                                                        .total = limits.answer_total,
                                                        .no_answer = engine_no_answer(limits.answer_total)}),
      version_(pack(kStartApiVersion)) {}

std::shared_ptr<EngineClient> EngineClient::on_local_socket(std::string path, EngineLimits limits) {
    return std::make_shared<EngineClient>([path = std::move(path)] { return net::connect_unix_socket(path); },
                                          limits);
}

std::shared_ptr<EngineClient> EngineClient::on_transport(std::shared_ptr<EngineTransport> transport,
                                                         EngineLimits limits) {
    auto client = std::make_shared<EngineClient>([transport] { return transport->open_stream(); }, limits);
    client->transport_ = std::move(transport);
    return client;
}

asio::any_io_executor EngineClient::stream_executor(const asio::any_io_executor& requested) const {
    if (transport_ && transport_->session_executor()) return transport_->session_executor();
    return runtime::connection_executor(requested);
}

ApiVersion EngineClient::api_version() const {
    return unpack(version_.load());
}

void EngineClient::lower_api_version(ApiVersion version) {
    auto current = version_.load();
    while (version < unpack(current) && !version_.compare_exchange_weak(current, pack(version))) {
    }
}

net::Http1Request EngineClient::request(std::string method, std::string target, std::string body,
                                        bool versioned) const {
    std::string path = path_of_target(target);
    if (versioned) path = "/v" + api_version().text() + path;
    net::Http1Request out;
    out.method = std::move(method);
    out.target = std::move(path);
    out.body = std::move(body);
    if (!out.body.empty()) out.headers.push_back({"Content-Type", "application/json"});
    out.limit = kEngineRequestLimit;
    return out;
}

asio::awaitable<Result<net::Http1Response>> EngineClient::send(std::string method, std::string target,
                                                               std::string body) const {
    co_return co_await http_.send(request(std::move(method), std::move(target), std::move(body), true));
}

asio::awaitable<Result<net::Http1Response>> EngineClient::follow(std::string method,
                                                                 std::string target) const {
    auto following = request(std::move(method), std::move(target), {}, true);
    following.streamed = true;
    co_return co_await http_.send(std::move(following));
}

asio::awaitable<Result<net::Http1Response>> EngineClient::transfer(std::string method,
                                                                   std::string target) const {
    auto moving = request(std::move(method), std::move(target), {}, true);
    moving.streamed = true;
    moving.stall = limits_.transfer_stall;
    co_return co_await http_.send(std::move(moving));
}

asio::awaitable<Result<net::Http1Response>> EngineClient::send_unversioned(std::string method,
                                                                           std::string target) const {
    co_return co_await http_.send(request(std::move(method), std::move(target), {}, false));
}

asio::awaitable<Result<net::Http1Upgrade>> EngineClient::upgrade(std::string method, std::string target,
                                                                 std::string body) const {
    auto taking = request(std::move(method), std::move(target), std::move(body), true);
    taking.headers.push_back({"Connection", "Upgrade"});
    taking.headers.push_back({"Upgrade", "tcp"});
    co_return co_await http_.upgrade(std::move(taking));
}

}  // namespace quorv::container

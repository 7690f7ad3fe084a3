#include "k8s/pod_exec.hpp"

#include <openssl/sha.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cctype>
#include <utility>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "k8s/kinds.hpp"
#include "net/url_encode.hpp"
#include "runtime/deadline.hpp"
#include "text/utf8.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string accept_for(const std::string& key) {
    const std::string text = key + std::string(kWebSocketGuid);
    std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return crypto::base64_encode(digest);
}

Error not_websocket(const std::string& why) {
    return make_error(Errc::refused, "The API server did not open the command's WebSocket: " + why);
}

std::array<std::uint8_t, 4> fresh_mask() {
    std::array<std::uint8_t, 4> mask{};
    crypto::fill_random(mask);
    return mask;
}

}  // namespace

Result<std::string> exec_request_target(const ExecTarget& target) {
    net::QueryParams query = {{"stdout", "true"}, {"stderr", "true"}};
    if (target.container) query.emplace_back("container", *target.container);
    for (const std::string& word : target.command) query.emplace_back("command", word);
    QUORV_TRY(std::string path, object_path(Kind::Pod, target.ns, target.pod, "exec"));
    return net::make_target(path, query);
}

asio::awaitable<Result<std::unique_ptr<PodExec>>> PodExec::open(const ApiClient& client, ExecTarget target) {
    const std::string key = crypto::base64_encode(crypto::random_bytes(16));
    net::Http1Request request;
    request.method = "GET";
    QUORV_CO_TRY(request.target, exec_request_target(target));
    request.headers = {{"Connection", "Upgrade"},
                       {"Upgrade", "websocket"},
                       {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", key},
                       {"Sec-WebSocket-Protocol", std::string(kExecProtocols)}};
    QUORV_CO_TRY(net::Http1Upgrade answer, co_await client.upgrade(std::move(request)));
    if (answer.status >= 400 && answer.status <= 599) co_return status_error(answer.status, answer.body);
    if (answer.status != 101 || !answer.stream)
        co_return not_websocket("it answered " + std::to_string(answer.status) + " " + answer.reason);
    if (lower(answer.header("Upgrade").value_or("")) != "websocket" ||
        lower(answer.header("Connection").value_or("")).find("upgrade") == std::string::npos)
        co_return not_websocket("its answer does not switch to a WebSocket");
    if (answer.header("Sec-WebSocket-Accept").value_or("") != accept_for(key))
        co_return not_websocket("its Sec-WebSocket-Accept does not match");
    const std::string protocol = answer.header("Sec-WebSocket-Protocol").value_or("");
    if (protocol != "v5.channel.k8s.io" && protocol != "v4.channel.k8s.io")
        co_return not_websocket(protocol.empty() ? "it chose no channel protocol"
                                                 : "it chose the protocol " + protocol);
    co_return std::make_unique<PodExec>(std::move(answer.stream), std::move(answer.leftover), protocol);
}

PodExec::PodExec(net::ByteStreamPtr stream, std::string leftover, std::string protocol)
    : stream_(std::move(stream)), protocol_(std::move(protocol)) {
    channels_.push(leftover);
}

PodExec::~PodExec() {
    if (stream_) stream_->close();
}

asio::awaitable<Result<std::optional<ExecEvent>>> PodExec::next() {
    std::array<char, 16384> buffer{};
    while (!ended_) {
        QUORV_CO_TRY(std::optional<ExecEvent> event, channels_.next());
        if (event) {
            if (event->kind == ExecEvent::Kind::ping) {
                QUORV_CO_CHECK(co_await stream_->write_all(client_frame(0xA, event->data, fresh_mask())));
                continue;
            }
            if (event->kind == ExecEvent::Kind::close) {
                // Answered, then done: the server closes the connection.
                (void)co_await stream_->write_all(client_frame(0x8, "", fresh_mask()));
                ended_ = true;
                break;
            }
            if (event->kind == ExecEvent::Kind::status) saw_status_ = true;
            co_return event;
        }
        QUORV_CO_TRY(std::size_t read, co_await stream_->read_some(buffer));
        if (read == 0) {
            ended_ = true;
            break;
        }
        channels_.push(std::string_view(buffer.data(), read));
    }
    co_return std::optional<ExecEvent>();
}

asio::awaitable<Result<ExecOutput>> pod_exec(const ApiClient& client, ExecTarget target) {
    QUORV_CO_TRY(std::unique_ptr<PodExec> exec, co_await PodExec::open(client, std::move(target)));
    std::string out;
    std::string err;
    ExecOutput result;
    for (;;) {
        Result<std::optional<ExecEvent>> event = co_await exec->next();
        // Output cut short is no result: a read error, or an end before the Status.
        if (!event) co_return std::move(event).error();
        if (!*event) co_return make_error(Errc::io, std::string(kExecCutOff));
        if ((*event)->kind == ExecEvent::Kind::status) {
            if (auto failure = exec_status_failure((*event)->data)) result.failure = std::move(*failure);
            break;
        }
        std::string& into = (*event)->channel == 1 ? out : err;
        if (into.size() < kExecCollectLimit)
            into.append((*event)->data, 0, std::min((*event)->data.size(), kExecCollectLimit - into.size()));
    }
    result.stdout_text = text::decode_utf8_lossy(out);
    result.stderr_text = text::decode_utf8_lossy(err);
    co_return result;
}

asio::awaitable<Result<ExecOutput>> run_in_pod(const ApiClient& client, ExecTarget target,
                                               std::chrono::seconds limit) {
    auto run = pod_exec(client, std::move(target));
    co_return co_await runtime::with_deadline(
        std::chrono::steady_clock::duration(limit), std::move(run),
        "No answer within " + std::to_string(limit.count()) + " seconds");
}

}  // namespace quorv::k8s

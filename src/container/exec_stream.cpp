#include "container/exec_stream.hpp"

#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "container/engine_api.hpp"
#include "net/url_encode.hpp"

namespace quorv::container {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

std::string create_body(const std::vector<std::string>& command) {
    json::array words;
    for (const auto& word : command) words.emplace_back(word);
    json::object body;
    body["AttachStdout"] = true;
    body["AttachStderr"] = true;
    body["Cmd"] = std::move(words);
    return json::serialize(body);
}

Result<std::string> exec_id_of(std::string_view answer) {
    boost::system::error_code ec;
    const json::value value = json::parse(answer, ec);
    if (!ec && value.is_object()) {
        const auto* id = value.get_object().if_contains("Id");
        if (id != nullptr && id->is_string() && !id->get_string().empty())
            return std::string(id->get_string());
    }
    return make_error(Errc::invalid_argument, "The engine's answer could not be read: `Id` is not a string");
}

}  // namespace

asio::awaitable<Result<std::string>> exec_request(const EngineClient& client, std::string method,
                                                  std::string target, std::string body) {
    QUORV_CO_TRY(auto response, co_await client.send(std::move(method), std::move(target), std::move(body)));
    QUORV_CO_TRY(auto text, co_await response.body.read_all(kEngineAnswerLimit));
    if (!engine_status_ok(response.status))
        co_return make_error(Errc::refused, engine_status_error(response.status, response.reason, text));
    co_return text;
}

ExecPieces::ExecPieces(net::ByteStreamPtr stream, std::string leftover)
    : stream_(std::move(stream)), leftover_(std::move(leftover)), reader_(LogFraming::framed) {}

asio::awaitable<Result<std::optional<std::string>>> ExecPieces::next() {
    for (;;) {
        auto text = reader_.next();
        if (!text.ok()) co_return std::move(text).error();
        if (*text) co_return std::move(*text);
        if (ended_) co_return std::optional<std::string>{};
        if (!leftover_.empty()) {
            buffer_ = std::move(leftover_);
            leftover_.clear();
            reader_.push(buffer_);
            continue;
        }
        buffer_.resize(net::kHttp1ReadSize);
        auto got = co_await stream_->read_some(std::span<char>(buffer_.data(), buffer_.size()));
        if (!got.ok()) co_return std::move(got).error();
        if (*got == 0) {
            ended_ = true;
            buffer_.clear();
            QUORV_CO_TRY(auto rest, reader_.finish());
            if (!rest.empty()) co_return std::optional<std::string>(std::move(rest));
            co_return std::optional<std::string>{};
        }
        buffer_.resize(*got);
        reader_.push(buffer_);
    }
}

asio::awaitable<Result<StartedExec>> start_container_exec(const EngineClient& client, std::string container,
                                                          std::vector<std::string> command) {
    QUORV_CO_CHECK(engine_object_ref("container", container));
    std::string create_target = "/containers/" + net::encode_path_segment(container) + "/exec";
    std::string body = create_body(command);
    std::string post = "POST";
    QUORV_CO_TRY(auto created,
                 co_await exec_request(client, post, std::move(create_target), std::move(body)));
    QUORV_CO_TRY(auto id, exec_id_of(created));
    std::string start_target = "/exec/" + net::encode_path_segment(id) + "/start";
    std::string no_options = "{}";
    QUORV_CO_TRY(auto started,
                 co_await client.upgrade(std::move(post), std::move(start_target), std::move(no_options)));
    if (!engine_status_ok(started.status) || !started.stream) {
        co_return make_error(Errc::refused,
                             engine_status_error(started.status, started.reason, started.body));
    }
    co_return StartedExec{std::move(id), std::move(started.stream), std::move(started.leftover)};
}

}  // namespace quorv::container

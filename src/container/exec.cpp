#include "container/exec.hpp"

#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "container/engine_api.hpp"
#include "net/url_encode.hpp"
#include "runtime/deadline.hpp"

namespace quorv::container {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// The small answers of exec requests (an id, an inspection).
constexpr std::size_t kExecAnswerLimit = 1024 * 1024;

std::string create_body(const std::vector<std::string>& command) {
    json::array words;
    for (const auto& word : command) words.emplace_back(word);
    json::object body;
    body["AttachStdout"] = true;
    body["AttachStderr"] = true;
    body["Cmd"] = std::move(words);
    return json::serialize(body);
}

// The answer of a request, or the engine's status sentence.
asio::awaitable<Result<std::string>> answer_of(const EngineClient& client, std::string method,
                                               std::string target, std::string body) {
    QUORV_CO_TRY(auto response, co_await client.send(std::move(method), std::move(target), std::move(body)));
    QUORV_CO_TRY(auto text, co_await response.body.read_all(kExecAnswerLimit));
    if (!engine_status_ok(response.status))
        co_return make_error(Errc::refused, engine_status_error(response.status, response.reason, text));
    co_return text;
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

std::optional<std::int64_t> exit_code_of(std::string_view answer) {
    boost::system::error_code ec;
    const json::value value = json::parse(answer, ec);
    if (ec || !value.is_object()) return std::nullopt;
    // Both engines answer ExitCode 0 while the command still runs (after the output cap, say).
    if (const auto* running = value.get_object().if_contains("Running");
        running != nullptr && running->is_bool() && running->get_bool())
        return std::nullopt;
    const auto* code = value.get_object().if_contains("ExitCode");
    if (code == nullptr) return std::nullopt;
    if (code->is_int64()) return code->get_int64();
    if (code->is_uint64() && code->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(code->get_uint64());
    return std::nullopt;
}

}  // namespace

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
    std::string create_target = "/containers/" + net::encode_path_segment(container) + "/exec";
    std::string body = create_body(command);
    std::string post = "POST";
    QUORV_CO_TRY(auto created, co_await answer_of(client, post, std::move(create_target), std::move(body)));
    QUORV_CO_TRY(auto id, exec_id_of(created));
    std::string start_target = "/exec/" + net::encode_path_segment(id) + "/start";
    std::string no_options = "{}";
    QUORV_CO_TRY(auto started,
                 co_await client.upgrade(std::move(post), std::move(start_target), std::move(no_options)));
    if (!engine_status_ok(started.status) || !started.stream) {
        co_return make_error(Errc::refused,
                             engine_status_error(started.status, started.reason, started.body));
    }
    co_return StartedExec{std::move(id), ExecPieces(std::move(started.stream), std::move(started.leftover))};
}

asio::awaitable<Result<ExecOutput>> container_exec(const EngineClient& client, std::string container,
                                                   std::vector<std::string> command) {
    QUORV_CO_TRY(auto exec, co_await start_container_exec(client, std::move(container), std::move(command)));
    ExecOutput out;
    while (out.output.size() <= kExecOutputCap) {
        QUORV_CO_TRY(auto piece, co_await exec.pieces.next());
        if (!piece) break;
        out.output += *piece;
    }
    std::string inspect_target = "/exec/" + net::encode_path_segment(exec.id) + "/json";
    std::string get = "GET";
    std::string no_body;
    auto inspected =
        co_await answer_of(client, std::move(get), std::move(inspect_target), std::move(no_body));
    if (inspected.ok()) out.exit_code = exit_code_of(*inspected);
    co_return out;
}

std::string no_answer_text(std::chrono::seconds limit) {
    return "No answer within " + std::to_string(limit.count()) + " seconds";
}

asio::awaitable<Result<ExecOutput>> run_in_container(const EngineClient& client, std::string container,
                                                     std::vector<std::string> command,
                                                     std::chrono::seconds limit) {
    auto exec = container_exec(client, std::move(container), std::move(command));
    std::string timeout_text = no_answer_text(limit);
    co_return co_await runtime::with_deadline(limit, std::move(exec), std::move(timeout_text));
}

}  // namespace quorv::container

#include "container/container_exec.hpp"

#include <array>
#include <chrono>
#include <span>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "container/engine_api.hpp"
#include "container/logs_frames.hpp"
#include "net/url_encode.hpp"
#include "runtime/deadline.hpp"
#include "text/utf8.hpp"

namespace quorv::container {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// The body of a finished request, or the engine's status sentence.
asio::awaitable<Result<std::string>> answer_of(const EngineClient& client, std::string method,
                                               std::string target, std::string body) {
    QUORV_CO_TRY(auto response, co_await client.send(std::move(method), std::move(target), std::move(body)));
    QUORV_CO_TRY(auto text, co_await response.body.read_all(kEngineAnswerLimit));
    if (!engine_status_ok(response.status))
        co_return make_error(Errc::refused, engine_status_error(response.status, response.reason, text));
    co_return text;
}

Result<std::string> exec_id_of(std::string_view answer) {
    boost::system::error_code ec;
    const json::value value = json::parse(answer, ec);
    const auto* id = (!ec && value.is_object()) ? value.get_object().if_contains("Id") : nullptr;
    if (id == nullptr || !id->is_string() || id->get_string().empty())
        return make_error(Errc::invalid_argument,
                          "The engine's answer could not be read: `Id` is not a string");
    return std::string(id->get_string());
}

std::optional<std::int64_t> exit_code_of(std::string_view answer) {
    boost::system::error_code ec;
    const json::value value = json::parse(answer, ec);
    if (ec || !value.is_object()) return std::nullopt;
    // A command that still runs has no exit code yet, whatever the engine puts there.
    if (const auto* running = value.get_object().if_contains("Running");
        running != nullptr && running->is_bool() && running->get_bool())
        return std::nullopt;
    const auto* code = value.get_object().if_contains("ExitCode");
    if (code == nullptr) return std::nullopt;
    if (code->is_int64()) return code->get_int64();
    if (code->is_uint64()) return static_cast<std::int64_t>(code->get_uint64());
    return std::nullopt;
}

// Takes every payload `decoder` holds into `output`; true once the output is past the cap.
Result<bool> take_pieces(FrameDecoder& decoder, std::string& output) {
    while (true) {
        QUORV_TRY(auto piece, decoder.next());
        if (!piece) return false;
        if (piece->lane != LogLane::stdout_lane && piece->lane != LogLane::stderr_lane) continue;
        output += text::decode_utf8_lossy(piece->bytes);
        if (output.size() > kExecOutputCap) return true;
    }
}

// The attached stream's output, up to the cap.
asio::awaitable<Result<std::string>> collect(net::Http1Upgrade started) {
    std::string output;
    FrameDecoder decoder;
    decoder.push(started.leftover);
    QUORV_CO_TRY(bool full, take_pieces(decoder, output));
    std::array<char, net::kHttp1ReadSize> buffer{};
    while (!full) {
        QUORV_CO_TRY(auto got, co_await started.stream->read_some(std::span<char>(buffer)));
        if (got == 0) {
            QUORV_CO_CHECK(decoder.finish());
            break;
        }
        decoder.push(std::string_view(buffer.data(), got));
        QUORV_CO_TRY(full, take_pieces(decoder, output));
    }
    started.stream->close();
    co_return output;
}

}  // namespace

asio::awaitable<Result<ExecOutput>> container_exec(const EngineClient& client, std::string container,
                                                   std::vector<std::string> command) {
    json::array words;
    for (auto& word : command) words.emplace_back(std::move(word));
    const json::object create{{"AttachStdout", true}, {"AttachStderr", true}, {"Cmd", std::move(words)}};
    std::string create_target = "/containers/" + net::encode_path_segment(container) + "/exec";
    std::string create_body = json::serialize(create);
    QUORV_CO_TRY(auto created,
                 co_await answer_of(client, "POST", std::move(create_target), std::move(create_body)));
    QUORV_CO_TRY(auto exec_id, exec_id_of(created));
    const std::string exec_path = "/exec/" + net::encode_path_segment(exec_id);

    std::string start_target = exec_path + "/start";
    // No start options: attached, without a terminal.
    std::string start_body = "{}";
    QUORV_CO_TRY(auto started,
                 co_await client.upgrade("POST", std::move(start_target), std::move(start_body)));
    if (!started.stream)
        co_return make_error(Errc::refused,
                             engine_status_error(started.status, started.reason, started.body));
    QUORV_CO_TRY(auto output, co_await collect(std::move(started)));

    ExecOutput out;
    out.output = std::move(output);
    std::string inspect_target = exec_path + "/json";
    std::string no_body;
    auto inspected = co_await answer_of(client, "GET", std::move(inspect_target), std::move(no_body));
    if (inspected) out.exit_code = exit_code_of(*inspected);
    co_return out;
}

asio::awaitable<Result<ExecOutput>> run_in_container(const EngineClient& client, std::string container,
                                                     std::vector<std::string> command,
                                                     std::uint64_t limit_seconds) {
    auto run = container_exec(client, std::move(container), std::move(command));
    auto outcome = co_await runtime::with_deadline(std::chrono::seconds(limit_seconds), std::move(run));
    if (!outcome)
        co_return make_error(Errc::timeout, "No answer within " + std::to_string(limit_seconds) + " seconds");
    co_return std::move(*outcome);
}

}  // namespace quorv::container

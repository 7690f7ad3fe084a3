#include "container/container_exec.hpp"

#include <array>
#include <chrono>
#include <span>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "container/engine_api.hpp"
#include "container/exec_stream.hpp"
#include "container/logs_frames.hpp"
#include "net/url_encode.hpp"
#include "runtime/deadline.hpp"
#include "text/utf8.hpp"

namespace quorv::container {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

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
asio::awaitable<Result<std::string>> collect(StartedExec& started) {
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
    QUORV_CO_TRY(auto started,
                 co_await start_container_exec(client, std::move(container), std::move(command)));
    QUORV_CO_TRY(auto output, co_await collect(started));

    ExecOutput out;
    out.output = std::move(output);
    std::string inspect_target = "/exec/" + net::encode_path_segment(started.id) + "/json";
    std::string no_body;
    auto inspected = co_await exec_request(client, "GET", std::move(inspect_target), std::move(no_body));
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

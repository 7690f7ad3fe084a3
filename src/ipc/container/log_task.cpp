#include "ipc/container/log_task.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "container/engine_api.hpp"
#include "container/log_stream.hpp"
#include "net/url_encode.hpp"
#include "runtime/runtime.hpp"

namespace quorv::ipc::container_cmd {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

std::int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The answer's body when its status is a success, else the engine's refusal.
asio::awaitable<Result<std::string>> answer_body(net::Http1Response& response) {
    QUORV_CO_TRY(std::string body, co_await response.body.read_all(container::kEngineAnswerLimit));
    if (!container::engine_status_ok(response.status))
        co_return make_error(Errc::refused,
                             container::engine_status_error(response.status, response.reason, body));
    co_return body;
}

// What one inspect tells of the container: its terminal setting (`Config.Tty`, false when not
// given) and whether it runs (`State.Running`, true when not given).
struct ContainerFacts {
    bool tty = false;
    bool running = true;
};

asio::awaitable<Result<ContainerFacts>> container_facts(const container::EngineClient& client,
                                                        const std::string& segment) {
    std::string method = "GET";
    std::string target = "/containers/" + segment + "/json";
    QUORV_CO_TRY(net::Http1Response response, co_await client.send(std::move(method), std::move(target)));
    QUORV_CO_TRY(std::string body, co_await answer_body(response));
    boost::system::error_code ec;
    const json::value value = json::parse(body, ec);
    if (ec || !value.is_object())
        co_return make_error(Errc::invalid_argument, "The engine's answer could not be read: " +
                                                         (ec ? ec.message() : std::string("not an object")));
    ContainerFacts facts;
    boost::system::error_code missing;
    if (const json::value* tty = value.find_pointer("/Config/Tty", missing); tty != nullptr && tty->is_bool())
        facts.tty = tty->get_bool();
    if (const json::value* running = value.find_pointer("/State/Running", missing);
        running != nullptr && running->is_bool())
        facts.running = running->get_bool();
    co_return facts;
}

// The log request's query: a container that does not run is asked without follow, since its log
// cannot grow (Podman ends a followed log of a stopped container early, leaving lines out).
net::QueryParams log_query(const records::LogView& view, const ContainerFacts& facts) {
    net::QueryParams query = container::log_request_query(view, now_seconds());
    for (auto& [name, value] : query)
        if (name == "follow" && !facts.running) value = "false";
    return query;
}

// Sends the log's texts; an error ends the log with its text. Nothing is said when the channel is
// gone (the caller sends nothing more then).
enum class LogEnd { ended, channel_gone };

asio::awaitable<Result<LogEnd>> pass_log(const container::OpenEngine& engine, const std::string& id,
                                         const records::LogView& view, ChannelFeed& out) {
    QUORV_CO_CHECK(container::engine_object_ref("container", id));
    const std::string segment = net::encode_path_segment(id);
    QUORV_CO_TRY(ContainerFacts facts, co_await container_facts(*engine.client, segment));
    std::string method = "GET";
    std::string target = net::make_target("/containers/" + segment + "/logs", log_query(view, facts));
    QUORV_CO_TRY(net::Http1Response response,
                 co_await engine.client->follow(std::move(method), std::move(target)));
    if (!container::engine_status_ok(response.status)) {
        Result<std::string> refused = co_await answer_body(response);
        co_return std::move(refused).error();
    }
    // By its Content-Type when that names a form, else by the container's terminal setting.
    const auto framing = container::choose_log_framing(response.header("Content-Type"), facts.tty);
    container::LogTextReader reader(framing);
    // The engine writes each line on its own: woken for every few lines, the reader would take the
    // engine's core from it each time. As a batch thread it leaves the engine its core and takes
    // what came in larger reads (on a connection loop; see runtime.hpp). Only a log that has an end
    // (its container has stopped) is read so: a followed log runs for as long as its tab is open,
    // and the loop's other connections (an SSH session's terminals) keep their wake-ups meanwhile.
    std::optional<runtime::BatchSchedulingHold> batch;
    if (!facts.running) batch.emplace();
    for (;;) {
        // Held: the engine is not read, so its socket holds the container's output.
        co_await out.wait_open();
        QUORV_CO_TRY(std::optional<std::string> piece, co_await response.body.next());
        if (!piece) break;
        reader.push(*piece);
        for (;;) {
            QUORV_CO_TRY(std::optional<std::string_view> text, reader.next_view());
            if (!text) break;
            if (!out.send_text(*text)) co_return LogEnd::channel_gone;
        }
    }
    QUORV_CO_TRY(std::string rest, reader.finish());
    if (!out.send_text(rest)) co_return LogEnd::channel_gone;
    co_return LogEnd::ended;
}

}  // namespace

asio::awaitable<void> follow_container_log(std::shared_ptr<const container::OpenEngine> engine,
                                           std::string id, records::LogView view, ChannelFeed& out) {
    Result<LogEnd> end = co_await pass_log(*engine, id, view, out);
    if (end && *end == LogEnd::channel_gone) co_return;
    // Sent once; the task ends either way.
    const std::string status = end ? std::string(container::kLogEndedText) : end.message();
    (void)out.send_text(container::log_status_line(status));
}

}  // namespace quorv::ipc::container_cmd

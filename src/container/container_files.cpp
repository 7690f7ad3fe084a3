// The follow loop's requests through an opened engine's client: execs, the container's inspection
// and its archive answers.
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "container/container_exec.hpp"
#include "container/engine_api.hpp"
#include "container/exec_stream.hpp"
#include "container/file_follow.hpp"
#include "net/url_encode.hpp"

namespace quorv::container {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// Error bodies and inspections are small; a larger one is not read further.
constexpr std::size_t kSmallAnswerLimit = 1024 * 1024;

class EnginePieces final : public ContainerFiles::Pieces {
  public:
    explicit EnginePieces(ExecPieces pieces) : pieces_(std::move(pieces)) {}
    asio::awaitable<Result<std::optional<std::string>>> next() override { co_return co_await pieces_.next(); }

  private:
    ExecPieces pieces_;
};

bool state_running(std::string_view answer) {
    boost::system::error_code ec;
    const json::value value = json::parse(answer, ec);
    if (ec || !value.is_object()) return false;
    const auto* state = value.get_object().if_contains("State");
    if (state == nullptr || !state->is_object()) return false;
    const auto* running = state->get_object().if_contains("Running");
    return running != nullptr && running->is_bool() && running->get_bool();
}

class EngineContainerFiles final : public ContainerFiles {
  public:
    EngineContainerFiles(std::shared_ptr<const OpenEngine> engine, std::string container)
        : engine_(std::move(engine)),
          container_(std::move(container)),
          segment_(net::encode_path_segment(container_)) {}

    asio::awaitable<Result<ExecOutput>> run(std::vector<std::string> command,
                                            std::chrono::seconds limit) override {
        const auto seconds = static_cast<std::uint64_t>(limit.count());
        co_return co_await run_in_container(*engine_->client, container_, std::move(command), seconds);
    }

    asio::awaitable<Result<std::unique_ptr<Pieces>>> start(std::vector<std::string> command) override {
        QUORV_CO_TRY(auto exec,
                     co_await start_container_exec(*engine_->client, container_, std::move(command)));
        ExecPieces pieces(std::move(exec.stream), std::move(exec.leftover));
        co_return std::unique_ptr<Pieces>(std::make_unique<EnginePieces>(std::move(pieces)));
    }

    asio::awaitable<Result<bool>> running() override {
        QUORV_CO_CHECK(engine_object_ref("container", container_));
        std::string target = "/containers/" + segment_ + "/json";
        QUORV_CO_TRY(auto response, co_await engine_->client->send(get_, std::move(target)));
        QUORV_CO_TRY(auto body, co_await response.body.read_all(kEngineAnswerLimit));
        if (!engine_status_ok(response.status))
            co_return make_error(Errc::refused, engine_status_error(response.status, response.reason, body));
        co_return state_running(body);
    }

    asio::awaitable<Result<std::string>> archive(std::string path) override {
        QUORV_CO_CHECK(engine_object_ref("container", container_));
        std::string target =
            net::make_target("/containers/" + segment_ + "/archive", {{"path", std::move(path)}});
        QUORV_CO_TRY(auto response, co_await engine_->client->transfer(get_, std::move(target)));
        if (!engine_status_ok(response.status)) {
            auto body = co_await response.body.read_all(kSmallAnswerLimit);
            const std::string text = body.ok() ? *body : std::string{};
            co_return make_error(Errc::refused, engine_status_error(response.status, response.reason, text));
        }
        std::string collected;
        while (collected.size() <= kArchiveCollectLimit) {
            QUORV_CO_TRY(auto piece, co_await response.body.next());
            if (!piece) break;
            collected += *piece;
        }
        co_return collected;
    }

  private:
    std::shared_ptr<const OpenEngine> engine_;
    std::string container_;
    std::string segment_;
    std::string get_ = "GET";
};

}  // namespace

std::unique_ptr<ContainerFiles> engine_container_files(std::shared_ptr<const OpenEngine> engine,
                                                       std::string container) {
    return std::make_unique<EngineContainerFiles>(std::move(engine), std::move(container));
}

}  // namespace quorv::container

#include "ipc/container/list_commands.hpp"

#include <utility>

#include "container/call_closer.hpp"
#include "container/engine_api.hpp"
#include "runtime/deadline.hpp"

namespace quorv::ipc::container_cmd {

namespace {

namespace asio = boost::asio;

// `op` on `engine`, ended with kHostClosed when its host is closed first.
template <class T>
Task<T> until_closed(const container::OpenEngine& engine, asio::awaitable<Result<T>> op) {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<asio::steady_timer> closing = engine.calls->enter(executor);
    if (!closing) co_return make_error(Errc::cancelled, std::string(container::kHostClosed));
    auto first = co_await runtime::first_of(std::move(op), container::wait_closed(std::move(closing)));
    if (first.index() == 1) co_return make_error(Errc::cancelled, std::string(container::kHostClosed));
    co_return std::move(std::get<0>(first));
}

}  // namespace

Task<std::vector<records::ContainerInfo>> ctr_containers(state::AppState& state, EngineKeyArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    std::string prefix = engine->client->api_prefix();
    co_return co_await until_closed(*engine,
                                    container::list_containers(engine->client->http(), std::move(prefix)));
}

Task<std::vector<records::ImageInfo>> ctr_images(state::AppState& state, EngineKeyArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    std::string prefix = engine->client->api_prefix();
    co_return co_await until_closed(*engine,
                                    container::list_images(engine->client->http(), std::move(prefix)));
}

Task<std::vector<records::VolumeInfo>> ctr_volumes(state::AppState& state, EngineKeyArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    std::string prefix = engine->client->api_prefix();
    co_return co_await until_closed(*engine,
                                    container::list_volumes(engine->client->http(), std::move(prefix)));
}

Task<std::vector<records::NetworkInfo>> ctr_networks(state::AppState& state, EngineKeyArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    std::string prefix = engine->client->api_prefix();
    co_return co_await until_closed(*engine,
                                    container::list_networks(engine->client->http(), std::move(prefix)));
}

Task<std::string> ctr_inspect(state::AppState& state, ResourceArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    std::string prefix = engine->client->api_prefix();
    co_return co_await until_closed(
        *engine, container::inspect_resource(engine->client->http(), std::move(prefix), args.kind, args.id));
}

}  // namespace quorv::ipc::container_cmd

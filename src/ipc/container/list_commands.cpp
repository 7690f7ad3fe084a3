#include "ipc/container/list_commands.hpp"

#include <utility>

#include "container/call_closer.hpp"
#include "container/engine_api.hpp"
#include "runtime/deadline.hpp"

namespace quorv::ipc::container_cmd {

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

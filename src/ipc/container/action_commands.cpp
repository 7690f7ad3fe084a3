#include "ipc/container/action_commands.hpp"

#include <utility>

#include "container/engine_actions.hpp"
#include "container/engine_api.hpp"

namespace quorv::ipc::container_cmd {

Task<void> ctr_act(state::AppState& state, ActArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    QUORV_CO_CHECK(require_writable(*engine));
    QUORV_CO_CHECK(container::engine_object_ref("container", args.id));
    auto request = container::container_action_request(args.action, args.id);
    std::string prefix = engine->client->api_prefix();
    co_return co_await until_closed(
        *engine,
        container::send_engine_change(engine->client->http(), std::move(prefix), std::move(request)));
}

Task<void> ctr_remove(state::AppState& state, ResourceArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    // An unknown kind is named before the read-only refusal.
    QUORV_CO_TRY(auto request, container::removal_request(args.kind, args.id));
    QUORV_CO_CHECK(require_writable(*engine));
    QUORV_CO_CHECK(container::engine_object_ref(args.kind, args.id));
    std::string prefix = engine->client->api_prefix();
    co_return co_await until_closed(
        *engine,
        container::send_engine_change(engine->client->http(), std::move(prefix), std::move(request)));
}

}  // namespace quorv::ipc::container_cmd

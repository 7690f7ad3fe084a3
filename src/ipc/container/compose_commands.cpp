#include "ipc/container/compose_commands.hpp"

#include <utility>

#include "container/compose_actions.hpp"

namespace quorv::ipc::container_cmd {

Task<std::vector<container::ComposeProject>> ctr_projects(state::AppState& state, EngineKeyArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    std::string prefix = engine->client->api_prefix();
    co_return co_await until_closed(
        *engine, container::list_compose_projects(engine->client->http(), std::move(prefix)));
}

Task<std::string> ctr_compose(state::AppState& state, ComposeArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    // Refused before the engine or the host is asked anything.
    QUORV_CO_CHECK(require_writable(*engine));
    // Closing the host ends the run: a command on this machine is killed with its process group.
    co_return co_await until_closed(*engine,
                                    container::run_compose_action(*engine, args.project, args.action));
}

}  // namespace quorv::ipc::container_cmd

#include "ipc/container/commands.hpp"

namespace quorv::ipc::container_cmd {

Task<void> ctr_close(state::AppState& state, EngineKeyArgs& args) {
    // The engine's last reference may be a running stream's: it closes when that ends.
    std::shared_ptr<const container::OpenEngine> dropped;
    {
        auto registry = co_await container_registry(state).lock();
        dropped = container::take_engine(*registry, args.key);
    }
    // The lists and reads still waiting on its engine end now, each with a sentence.
    if (dropped) dropped->calls->close();
    co_return ok_status();
}

}  // namespace quorv::ipc::container_cmd

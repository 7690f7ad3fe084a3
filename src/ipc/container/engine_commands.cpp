#include "ipc/container/commands.hpp"

namespace quorv::ipc::container_cmd {

Task<void> ctr_close(state::AppState& state, EngineKeyArgs& args) {
    // The engine's last reference may be a running stream's: it closes once that has ended.
    std::shared_ptr<const container::OpenEngine> dropped;
    {
        auto registry = co_await container_registry(state).lock();
        dropped = container::take_engine(*registry, args.key);
    }
    // What is still under way on its engine ends now, each with a sentence: lists and reads,
    // actions and compose runs (a compose command here is killed), logs and followed files.
    if (dropped) {
        dropped->calls->close();
        dropped->streams->close();
    }
    co_return ok_status();
}

}  // namespace quorv::ipc::container_cmd

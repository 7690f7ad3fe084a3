#include "ipc/container/frame.hpp"

#include <string>

#include "devops/switches.hpp"

namespace quorv::ipc::container_cmd {

Status containers_on(state::AppState& state) {
    return state.slot<devops::DevopsSwitches>().require_enabled(devops::Tool::containers);
}

runtime::Mutex<container::ContainerRegistry>& container_registry(state::AppState& state) {
    return state.slot<container::ContainerSlot>().registry;
}

Task<std::shared_ptr<const container::OpenEngine>> find_engine(state::AppState& state, std::string_view key) {
    QUORV_CO_CHECK(containers_on(state));
    auto registry = co_await container_registry(state).lock();
    auto found = registry->engines.find(std::string(key));
    if (found == registry->engines.end())
        co_return make_error(Errc::not_found, std::string(container::kNotConnected));
    co_return found->second;
}

Status require_writable(const container::OpenEngine& engine) {
    if (engine.read_only) return make_error(Errc::refused, std::string(container::kReadOnlyHost));
    return ok_status();
}

}  // namespace quorv::ipc::container_cmd

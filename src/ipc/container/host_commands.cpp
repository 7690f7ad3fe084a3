#include "ipc/container/host_commands.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "container/engine_transport.hpp"
#include "crypto/random.hpp"
#include "devops/store.hpp"
#include "ipc/container/commands.hpp"
#include "ipc/container/store_frame.hpp"
#include "logging/log.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::container_cmd {

Task<std::vector<container::ContainerHost>> ctr_hosts(state::AppState& state) {
    QUORV_CO_CHECK(containers_on(state));
    auto vault = co_await state.vault_lock->lock();
    auto cache = co_await devops_cache(state).lock();
    QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
    co_return devops::listed_hosts(*cache);
}

Task<container::ContainerHost> ctr_host_save(state::AppState& state, HostSaveArgs& args) {
    QUORV_CO_CHECK(containers_on(state));
    container::ContainerHost& host = args.host;
    std::string name(text::trim_white_space(host.name));
    if (name.empty()) co_return make_error(Errc::invalid_argument, std::string(kHostNameMissing));
    if (std::holds_alternative<sessions::Route::Live>(host.route.value))
        co_return make_error(Errc::invalid_argument, std::string(kLiveHostRefused));
    if (!host.socketPath.empty()) {
        if (!std::holds_alternative<sessions::Route::Direct>(host.route.value) ||
            host.engine != records::Engine::podman)
            co_return make_error(Errc::invalid_argument, std::string(kSocketOnlyLocalPodman));
        QUORV_CO_CHECK(container::podman_socket_text(host.socketPath));
    }
    if (host.id.empty()) host.id = crypto::random_uuid_v4();
    host.name = std::move(name);
    {
        auto vault = co_await state.vault_lock->lock();
        auto cache = co_await devops_cache(state).lock();
        QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
        QUORV_CO_CHECK(co_await devops::save_host_entry(*cache, vault->manager, host));
    }
    QLOG_INFO(kLogTarget, "Saved container host {}", host.id);
    co_return host;
}

Task<void> ctr_host_delete(state::AppState& state, HostIdArgs& args) {
    QUORV_CO_CHECK(containers_on(state));
    // The engine's last reference may be a running stream's: it closes when that ends.
    std::shared_ptr<const container::OpenEngine> dropped;
    {
        auto registry = co_await container_registry(state).lock();
        dropped = container::take_engine(*registry, args.id);
    }
    dropped.reset();
    {
        auto vault = co_await state.vault_lock->lock();
        auto cache = co_await devops_cache(state).lock();
        QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
        QUORV_CO_CHECK(co_await devops::delete_devops_entry(*cache, vault->manager, args.id));
    }
    QLOG_INFO(kLogTarget, "Deleted container host {}", args.id);
    co_return ok_status();
}

Result<std::string> ctr_podman_socket_suggestion(state::AppState& state) {
    QUORV_CHECK(containers_on(state));
    const auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    };
    return container::suggested_podman_socket(variable("CONTAINER_HOST"), variable("XDG_RUNTIME_DIR"),
                                              ::geteuid() == 0);
}

}  // namespace quorv::ipc::container_cmd

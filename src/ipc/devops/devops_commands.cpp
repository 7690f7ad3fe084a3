#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "container/registry.hpp"
#include "db/registry/sessions.hpp"
#include "db/store/store.hpp"
#include "devops/switches.hpp"
#include "ipc/devops/commands.hpp"
#include "ipc/vault/backup_commands.hpp"
#include "k8s/registry.hpp"
#include "logging/log.hpp"

namespace quorv::ipc::devops_cmd {

namespace {

// Takes every open database out of the registry and closes the SQL ones one after the other,
// waiting for the statements that still run on them; no lock is held while they close.
boost::asio::awaitable<void> close_open_databases(state::AppState& state) {
    std::vector<db::DbEntry> taken;
    {
        auto database = co_await state.slot<db::DatabaseSlot>().state.lock();
        taken = db::take_all_databases(database->open);
    }
    for (db::DbEntry& entry : taken)
        if (auto* sql = std::get_if<std::shared_ptr<db::OpenDatabase>>(&entry))
            co_await db::close_database(**sql);
}

// Forgets every opened engine and aborts every log stream; the engines close as their last
// reference goes, after the lock is let go.
boost::asio::awaitable<void> close_container_engines(state::AppState& state) {
    container::ContainerRegistry taken;
    {
        auto registry = co_await state.slot<container::ContainerSlot>().registry.lock();
        taken = container::close_all_engines(*registry);
    }
}

// Closes every open cluster and stops every pod stream; the clusters close as their last reference
// goes, after the lock is let go.
boost::asio::awaitable<void> close_open_clusters(state::AppState& state) {
    k8s::KubeRegistry taken;
    {
        auto registry = co_await state.slot<k8s::KubeSlot>().registry.lock();
        taken = k8s::clear_kube_registry(*registry);
    }
}

}  // namespace

Task<void> devops_set_enabled(state::AppState& state, SetEnabledArgs& args) {
    state.slot<devops::DevopsSwitches>().set(args.tool, args.enabled);
    QLOG_INFO(kLogTarget, "{} turned {}", devops::tool_label(args.tool), args.enabled ? "on" : "off");
    // Turning an area off also ends what its registry holds open: the open databases, the opened
    // container engines and the open clusters, with their streams.
    if (!args.enabled && args.tool == devops::Tool::databases) co_await close_open_databases(state);
    if (!args.enabled && args.tool == devops::Tool::containers) co_await close_container_engines(state);
    if (!args.enabled && args.tool == devops::Tool::kubernetes) co_await close_open_clusters(state);
    co_return ok_status();
}

Task<bool> devops_save_text(SaveTextArgs& args) {
    if (!args.path || args.path->empty()) co_return false;
    const std::string path = *args.path;
    if (!std::filesystem::path(path).is_absolute())
        co_return make_error(Errc::invalid_argument, "Cannot write " + path + ": choose a full path");
    std::vector<std::uint8_t> bytes(args.content.begin(), args.content.end());
    QUORV_CO_CHECK(co_await vault_cmd::write_backup_file(path, std::move(bytes)));
    co_return true;
}

}  // namespace quorv::ipc::devops_cmd

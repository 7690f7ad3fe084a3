#include "ipc/container/open_commands.hpp"

#include <boost/asio/this_coro.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "container/engine_detect.hpp"
#include "container/registry.hpp"
#include "devops/store.hpp"
#include "ipc/container/commands.hpp"
#include "ipc/container/store_frame.hpp"
#include "logging/log.hpp"
#include "sessions/route.hpp"
#include "state/ssh_env.hpp"

namespace quorv::ipc::container_cmd {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kCancelled = "Cancelled.";

// Puts the engine under `key` and answers its facts; an engine it replaces is let go after the
// lock.
asio::awaitable<records::EngineInfo> keep_engine(state::AppState& state, std::string key,
                                                 container::ConnectedEngine connected, bool read_only) {
    std::shared_ptr<const container::OpenEngine> replaced;
    records::EngineInfo info;
    {
        auto registry = co_await container_registry(state).lock();
        replaced = container::take_engine(*registry, key);
        info = container::register_engine(*registry, std::move(key), std::move(connected), read_only);
    }
    co_return info;
}

// A cancelled call changes nothing (kCancelled); one that goes on takes no cancel any more.
// Runs on the call's own strand, where the page's cancel is delivered, so none comes between
// the look and the switch.
asio::awaitable<Status> changes_begin() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        co_return make_error(Errc::cancelled, std::string(kCancelled));
    co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
    co_return ok_status();
}

}  // namespace

asio::awaitable<Result<container::HostTarget>> route_host_target(state::AppState& state,
                                                                 sessions::Route route) {
    const sessions::RouteEnv env = state::route_env(state);
    std::optional<std::string> no_context;
    QUORV_CO_TRY(sessions::RouteConnection connected,
                 co_await sessions::connect_route(env, std::move(route), std::move(no_context)));
    container::HostTarget target;
    if (auto* live = std::get_if<sessions::RouteConnection::Live>(&connected.value)) {
        target.connection = std::move(live->connection);
    } else if (auto* own = std::get_if<sessions::RouteConnection::Session>(&connected.value)) {
        target.connection = std::move(own->connection);
        for (auto& hop : own->hop_handles) target.held.push_back(std::move(hop));
    }
    co_return target;
}

Task<EngineOpened> ctr_open(state::AppState& state, OpenArgs& args) {
    QUORV_CO_CHECK(containers_on(state));
    container::ContainerHost host;
    {
        auto vault = co_await state.vault_lock->lock();
        auto cache = co_await devops_cache(state).lock();
        QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
        const container::ContainerHost* saved = cache->find_host(args.hostId);
        if (saved == nullptr) co_return make_error(Errc::not_found, std::string(devops::kHostGone));
        host = *saved;
    }
    QUORV_CO_TRY(container::HostTarget target, co_await route_host_target(state, host.route));
    if (target.is_local()) target.podman_socket = host.socketPath;
    QUORV_CO_TRY(container::ConnectedEngine connected,
                 co_await container::open_container_engine(std::move(target), host.engine));
    // The page may have given up while the engine was reached: then nothing is kept. From here on
    // the call finishes whatever the page does, so the engine and its use are recorded whole.
    QUORV_CO_CHECK(co_await changes_begin());
    std::string key = args.hostId;
    records::EngineInfo info =
        co_await keep_engine(state, std::move(key), std::move(connected), host.readOnly);
    {
        // Only the time is written, onto the host as it is stored now: a save that finished while
        // the engine was being opened is kept, and a host deleted meanwhile is not brought back.
        auto vault = co_await state.vault_lock->lock();
        auto cache = co_await devops_cache(state).lock();
        const std::uint64_t now = devops::now_millis();
        const bool recorded = co_await devops::record_host_use(*cache, vault->manager, args.hostId, now);
        if (!recorded) QLOG_INFO(kLogTarget, "The use of container host {} was not recorded", args.hostId);
    }
    co_return EngineOpened{args.hostId, std::move(info), host.readOnly};
}

Task<EngineOpened> ctr_open_live(state::AppState& state, OpenLiveArgs& args) {
    QUORV_CO_CHECK(containers_on(state));
    sessions::Route route{sessions::Route::Live{args.connectionId}};
    QUORV_CO_TRY(container::HostTarget target, co_await route_host_target(state, std::move(route)));
    QUORV_CO_TRY(container::ConnectedEngine connected,
                 co_await container::open_container_engine(std::move(target), args.engine));
    // As for a saved host: an open the page gave up keeps nothing, one that goes on finishes.
    QUORV_CO_CHECK(co_await changes_begin());
    std::string key = container::live_engine_key(args.engine, args.connectionId);
    std::string kept = key;
    records::EngineInfo info = co_await keep_engine(state, std::move(kept), std::move(connected), false);
    co_return EngineOpened{std::move(key), std::move(info), false};
}

}  // namespace quorv::ipc::container_cmd

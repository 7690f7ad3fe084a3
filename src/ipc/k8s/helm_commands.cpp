#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "container/host_command_ssh.hpp"
#include "container/host_target.hpp"
#include "ipc/k8s/commands.hpp"
#include "k8s/helm_list.hpp"
#include "k8s/helm_run.hpp"
#include "logging/log.hpp"
#include "sessions/route.hpp"
#include "state/ssh_env.hpp"

namespace quorv::ipc::k8s_cmd {

namespace asio = boost::asio;

namespace {

// The SSH host of the cluster's route; none for a direct route.
asio::awaitable<Result<container::HostTarget>> route_target(state::AppState& state, sessions::Route route) {
    container::HostTarget target;
    if (std::holds_alternative<sessions::Route::Direct>(route.value)) co_return target;
    const sessions::RouteEnv env = state::route_env(state);
    std::optional<std::string> no_context;
    QUORV_CO_TRY(sessions::RouteConnection connected,
                 co_await sessions::connect_route(env, std::move(route), std::move(no_context)));
    if (auto* live = std::get_if<sessions::RouteConnection::Live>(&connected.value)) {
        target.connection = std::move(live->connection);
    } else if (auto* own = std::get_if<sessions::RouteConnection::Session>(&connected.value)) {
        target.connection = std::move(own->connection);
        for (auto& hop : own->hop_handles) target.held.push_back(std::move(hop));
    }
    co_return target;
}

}  // namespace

Task<std::vector<k8s::HelmRelease>> k8s_helm_releases(state::AppState& state, ListArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    std::optional<std::string> ns = args.ns && !args.ns->empty() ? args.ns : std::nullopt;
    std::optional<std::string> no_name;
    QUORV_CO_TRY(std::vector<k8s::RawRelease> records,
                 co_await k8s::list_helm_releases(*open->client, std::move(ns), std::move(no_name)));
    co_return k8s::latest_releases(records);
}

Task<std::vector<k8s::HelmRelease>> k8s_helm_history(state::AppState& state, HelmHistoryArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    QUORV_CO_TRY(std::vector<k8s::RawRelease> records,
                 co_await k8s::list_helm_releases(*open->client, std::optional<std::string>(args.ns),
                                                  std::optional<std::string>(args.name)));
    co_return k8s::release_history(records);
}

Task<k8s::HelmDetail> k8s_helm_detail(state::AppState& state, HelmDetailArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    QUORV_CO_TRY(std::vector<k8s::RawRelease> records,
                 co_await k8s::list_helm_releases(*open->client, std::optional<std::string>(args.ns),
                                                  std::optional<std::string>(args.name)));
    co_return k8s::release_detail(records, args.name, args.revision);
}

Task<std::string> k8s_helm_run(state::AppState& state, HelmRunArgs& args) {
    QUORV_CO_CHECK(kubernetes_on(state));
    QUORV_CO_TRY(k8s::Cluster cluster, co_await load_saved_cluster(state, args.clusterId));
    if (cluster.readOnly) co_return make_error(Errc::refused, std::string(k8s::kReadOnly));
    QUORV_CO_TRY(std::vector<std::string> arguments,
                 k8s::helm_arguments(args.action, args.ns, args.name, args.revision, cluster.context));
    QUORV_CO_TRY(container::HostTarget target, co_await route_target(state, cluster.route));
    Result<container::HostOutput> output = make_error("helm did not run");
    if (target.is_local()) {
        output = co_await k8s::run_helm_here(state.data_dir(), std::move(arguments),
                                             std::move(cluster.kubeconfig));
    } else {
        std::string script = k8s::helm_remote_script(k8s::helm_command_line(arguments));
        output = co_await container::run_ssh_command(
            target.connection, std::move(script), std::optional<std::string>(std::move(cluster.kubeconfig)),
            k8s::kHelmLimitSeconds);
    }
    QUORV_CO_TRY(container::HostOutput done, std::move(output));
    QLOG_INFO(kLogTarget, "helm {} ran for cluster {}",
              args.action == k8s::HelmAction::rollback ? "rollback" : "uninstall", args.clusterId);
    co_return k8s::helm_answer(done);
}

}  // namespace quorv::ipc::k8s_cmd

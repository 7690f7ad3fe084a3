/*
 * Answers the listing commands of an open cluster with rows already turned into JSON text. Each
 * command finds the cluster by the caller's key, awaits one k8s:: listing on its client and hands
 * the outcome to the same helper, which passes a failure on or writes the rows. The commands with
 * a namespace argument first reduce it to one form. Nothing is kept between calls.
 */
#include <optional>
#include <string>
#include <utility>

#include "ipc/k8s/commands.hpp"
#include "k8s/browse.hpp"

namespace quorv::ipc::k8s_cmd {

namespace {

// Absent, null and the empty text: every namespace.
std::optional<std::string> listed_namespace(const std::optional<std::string>& given) {
    // Folds "" into nullopt, so the listings see a single form for "no filter": "" gives nullopt,
    // "default" stays "default".
    if (!given || given->empty()) return std::nullopt;
    return given;
}

// The rows as the page gets them, written before the reply goes out (k8s::rows_json).
template <class Row>
Result<dispatch::JsonOf<std::vector<Row>>> written(Result<std::vector<Row>> listed) {
    // A failed listing keeps its own error; value() may be called only after this test.
    if (!listed) return std::move(listed).error();
    // The rows are moved in, so this frame no longer holds them while the reply is on its way.
    QUORV_TRY(std::string text, k8s::rows_json(std::move(listed).value()));
    return dispatch::JsonOf<std::vector<Row>>{std::move(text)};
}

}  // namespace

Task<dispatch::JsonOf<std::vector<std::string>>> k8s_namespaces(state::AppState& state, KeyArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    // `open` is this command's own share, so the client outlives the await even if the cluster is
    // closed or deleted meanwhile.
    co_return written(co_await k8s::list_namespaces(*open->client));
}

Task<dispatch::JsonOf<std::vector<k8s::PodRow>>> k8s_pods(state::AppState& state, ListArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    std::optional<std::string> ns = listed_namespace(args.ns);
    co_return written(co_await k8s::list_pods(*open->client, std::move(ns)));
}

Task<dispatch::JsonOf<std::vector<k8s::EventRow>>> k8s_events(state::AppState& state, ListArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    std::optional<std::string> ns = listed_namespace(args.ns);
    co_return written(co_await k8s::list_events(*open->client, std::move(ns)));
}

Task<dispatch::JsonOf<std::vector<k8s::WorkloadRow>>> k8s_workloads(state::AppState& state, ListArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    std::optional<std::string> ns = listed_namespace(args.ns);
    co_return written(co_await k8s::list_workloads(*open->client, std::move(ns)));
}

Task<dispatch::JsonOf<std::vector<k8s::ObjectRow>>> k8s_objects(state::AppState& state, ObjectsArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    std::optional<std::string> ns = listed_namespace(args.ns);
    co_return written(co_await k8s::list_objects(*open->client, args.kind, std::move(ns)));
}

}  // namespace quorv::ipc::k8s_cmd

/*
 * Turns a saved cluster into its stored JSON text and back, and into the row the page shows. The
 * server and user are not fields of the record, so the view reads them from the kubeconfig text at
 * each call.
 */
#include "k8s/cluster_record.hpp"

#include <algorithm>

#include "records/records.hpp"
#include "text/lower_case.hpp"

namespace quorv::k8s {

std::string cluster_entry_text(const Cluster& cluster) {
    const std::string record = records::to_json(cluster);
    std::string out = R"({"type":"cluster",)";
    // Starting at position 1 drops the record's own opening brace, so {"id":"a",...} becomes
    // {"type":"cluster","id":"a",...}.
    out.append(record, 1);
    return out;
}

Result<Cluster> read_cluster_entry(std::string_view text) {
    return records::from_json<Cluster>(text);
}

ClusterView cluster_view(const Cluster& cluster) {
    ClusterView view{cluster.id,    cluster.name,        cluster.context,  {},         {},
                     cluster.route, cluster.environment, cluster.readOnly, cluster.ns, cluster.lastUsedAt};
    Result<KubeContexts> contexts = read_kube_contexts(cluster.kubeconfig);
    if (!contexts) return view;
    for (const ContextRow& row : contexts->contexts) {
        if (row.name != cluster.context) continue;
        view.server = row.server;
        view.user = row.user;
        break;
    }
    return view;
}

void sort_cluster_views(std::vector<ClusterView>& views) {
    std::vector<std::pair<std::string, ClusterView>> keyed;
    keyed.reserve(views.size());
    for (ClusterView& view : views) {
        // The key is made before the view is moved from, and once per view instead of at each
        // comparison.
        std::string key = text::lower_case(view.name);
        keyed.emplace_back(std::move(key), std::move(view));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.lastUsedAt != b.second.lastUsedAt) return a.second.lastUsedAt > b.second.lastUsedAt;
        return a.first < b.first;
    });
    views.clear();
    for (auto& [key, view] : keyed) views.push_back(std::move(view));
}

}  // namespace quorv::k8s

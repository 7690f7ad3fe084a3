// A saved cluster (its kubeconfig text, the context to use, the route to its API server, its
// settings), the form the page sees it in (ClusterView: the kubeconfig stays in the back end, the
// server and user of the context take its place), and the JSON forms of the contexts of a
// kubeconfig text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "k8s/kubeconfig.hpp"
#include "records/container_records.hpp"
#include "records/traits.hpp"
#include "sessions/route_value.hpp"

namespace quorv::k8s {

struct Cluster {
    std::string id;
    std::string name;
    std::string kubeconfig;
    std::string context;
    sessions::Route route;
    records::Environment environment = records::Environment::none;
    bool readOnly = false;
    std::optional<std::string> ns;
    // Milliseconds since 1970-01-01 UTC of the last save or opening.
    std::uint64_t lastUsedAt = 0;
    bool operator==(const Cluster&) const = default;
};
BOOST_DESCRIBE_STRUCT(Cluster, (),
                      (id, name, kubeconfig, context, route, environment, readOnly, ns, lastUsedAt))

struct ClusterView {
    std::string id;
    std::string name;
    std::string context;
    std::string server;
    std::string user;
    sessions::Route route;
    records::Environment environment = records::Environment::none;
    bool readOnly = false;
    std::optional<std::string> ns;
    std::uint64_t lastUsedAt = 0;
    bool operator==(const ClusterView&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClusterView, (),
                      (id, name, context, server, user, route, environment, readOnly, ns, lastUsedAt))

BOOST_DESCRIBE_STRUCT(ContextRow, (), (name, cluster, server, ns, user))
BOOST_DESCRIBE_STRUCT(KubeContexts, (), (contexts, current))

// The stored form: {"type":"cluster", then the nine members in order}.
std::string cluster_entry_text(const Cluster& cluster);
// Reads a stored entry's text (the tag is read past). `id`, `name`, `kubeconfig`, `context` and
// `route` are required; the other four take their defaults.
Result<Cluster> read_cluster_entry(std::string_view text);

// The page's view: the server and user of the first context named `context` (empty texts when the
// kubeconfig cannot be read or has no such context).
ClusterView cluster_view(const Cluster& cluster);
// Most recently used first, then by the lower-cased name.
void sort_cluster_views(std::vector<ClusterView>& views);

}  // namespace quorv::k8s

namespace quorv::records {

template <>
struct record_traits<k8s::Cluster> {
    static constexpr std::string_view name = "Cluster";
    static constexpr std::string_view defaults[] = {"environment", "readOnly", "ns", "lastUsedAt"};
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};

template <>
struct record_traits<k8s::ClusterView> {
    static constexpr std::string_view name = "ClusterView";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};

template <>
struct record_traits<k8s::ContextRow> {
    static constexpr std::string_view name = "ContextRow";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};

template <>
struct record_traits<k8s::KubeContexts> {
    static constexpr std::string_view name = "KubeconfigContexts";
};

}  // namespace quorv::records

// Helm releases read from the cluster without helm: one list of the Secrets labelled owner=helm
// (and name={release} for one release), in a namespace or in all of them; the readable release
// records of type helm.sh/release.v1 kept in the server's order, the others skipped without a
// word. Then the newest revision of each release, one release's history, or one revision.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "k8s/api_client.hpp"
#include "k8s/helm_release.hpp"

namespace quorv::k8s {

// Whether `name` can be a Helm release's name (a DNS subdomain of at most 53 characters).
bool helm_release_name(std::string_view name);

// The releases of `ns` (all namespaces when none), of the one release `name` when given: refused
// before anything is sent when that name is empty or not a release name. Failure of the request:
// "Reading Helm releases: {error}".
boost::asio::awaitable<Result<std::vector<RawRelease>>> list_helm_releases(const ApiClient& client,
                                                                           std::optional<std::string> ns,
                                                                           std::optional<std::string> name);

// The records of one list answer (a SecretList's JSON text), as list_helm_releases keeps them.
std::vector<RawRelease> helm_records(const boost::json::value& secret_list);

// The highest version of each (namespace, name), the first met on a tie; by namespace, then name.
std::vector<HelmRelease> latest_releases(const std::vector<RawRelease>& records);
// Every record, highest revision first (a stable sort).
std::vector<HelmRelease> release_history(const std::vector<RawRelease>& records);
// The first record of `revision`; "{name} has no revision {revision}" when none.
Result<HelmDetail> release_detail(const std::vector<RawRelease>& records, const std::string& name,
                                  std::int32_t revision);

}  // namespace quorv::k8s

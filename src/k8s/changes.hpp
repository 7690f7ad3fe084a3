// Changes to one object of an open cluster: reading its document as YAML and replacing it with an
// edited one (PUT of the document as read, so a stale resourceVersion is refused with 409), deleting it,
// setting the replicas of a Deployment or StatefulSet (a JSON merge patch of the object itself) and
// restarting a workload's pods (a strategic merge patch stamping the time into its pod template). One request
// each, no query parameters; the server's answer is dropped.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "k8s/api_client.hpp"
#include "k8s/kinds.hpp"

namespace quorv::k8s {

// The object's document as YAML (manifest_document.hpp).
boost::asio::awaitable<Result<std::string>> get_object_yaml(const ApiClient& client, Kind kind,
                                                            std::optional<std::string> ns, std::string name);
// The checks of replacement_body, then one PUT of the document as JSON.
boost::asio::awaitable<Status> replace_object_yaml(const ApiClient& client, Kind kind,
                                                   std::optional<std::string> ns, std::string name,
                                                   std::string yaml);

boost::asio::awaitable<Status> delete_object(const ApiClient& client, Kind kind,
                                             std::optional<std::string> ns, std::string name);
// "A {kind} cannot be scaled" for other kinds than Deployment and StatefulSet (the article is
// always "A"), then "Replicas cannot be negative".
boost::asio::awaitable<Status> scale_object(const ApiClient& client, Kind kind, std::string ns,
                                            std::string name, std::int32_t replicas);
// "A {kind} cannot be restarted" for other kinds than Deployment, StatefulSet and DaemonSet.
boost::asio::awaitable<Status> restart_object(const ApiClient& client, Kind kind, std::string ns,
                                              std::string name, std::chrono::system_clock::time_point now);

// The restart time: UTC, whole seconds, "Z" (2025-01-31T12:34:56Z).
std::string restart_time(std::chrono::system_clock::time_point now);

}  // namespace quorv::k8s

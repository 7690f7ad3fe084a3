// The rows the browsing commands answer with, made from the API server's objects as it sends them
// (decoded JSON): pods with their status word, events, workloads with their replica counts, and
// objects of every kind with their summary.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::k8s {

struct PodRow {
    std::string name;
    std::string ns;
    std::string ready;
    std::string status;
    std::int32_t restarts = 0;
    std::optional<std::string> created;
    std::string node;
    std::vector<std::string> containers;
    std::optional<std::string> owner;
};
BOOST_DESCRIBE_STRUCT(PodRow, (), (name, ns, ready, status, restarts, created, node, containers, owner))

struct EventRow {
    std::string kind;
    std::string reason;
    std::string object;
    std::string message;
    std::int32_t count = 1;
    std::optional<std::string> last;
    std::string ns;
};
BOOST_DESCRIBE_STRUCT(EventRow, (), (kind, reason, object, message, count, last, ns))

struct WorkloadRow {
    std::string kind;
    std::string name;
    std::string ns;
    std::int32_t desired = 0;
    std::int32_t ready = 0;
    std::int32_t available = 0;
    std::optional<std::string> created;
    std::vector<std::string> images;
};
BOOST_DESCRIBE_STRUCT(WorkloadRow, (), (kind, name, ns, desired, ready, available, created, images))

struct ObjectRow {
    std::string kind;
    std::string name;
    std::string ns;
    std::optional<std::string> created;
    std::string summary;
};
BOOST_DESCRIBE_STRUCT(ObjectRow, (), (kind, name, ns, created, summary))

std::string pod_status_text(const boost::json::value& pod);
PodRow pod_row(const boost::json::value& pod);
EventRow event_row(const boost::json::value& event);
// Newest first by `last` (stable; rows without one at the end).
void sort_events(std::vector<EventRow>& rows);
// `kind` is "Deployment", "StatefulSet" or "DaemonSet".
WorkloadRow workload_row(std::string kind, const boost::json::value& object);
ObjectRow object_row(std::string kind, const boost::json::value& object, std::string summary);

std::string node_summary(const boost::json::value& node);
std::string service_summary(const boost::json::value& service);
std::string job_summary(const boost::json::value& job);
std::string cron_job_summary(const boost::json::value& cron_job);

}  // namespace quorv::k8s

namespace quorv::records {

template <>
struct record_traits<k8s::PodRow> {
    static constexpr std::string_view name = "PodRow";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<k8s::EventRow> {
    static constexpr std::string_view name = "EventRow";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<k8s::WorkloadRow> {
    static constexpr std::string_view name = "WorkloadRow";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<k8s::ObjectRow> {
    static constexpr std::string_view name = "ObjectRow";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};

}  // namespace quorv::records

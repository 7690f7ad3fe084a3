#include "k8s/rows.hpp"

#include <algorithm>
#include <initializer_list>

#include "k8s/time_text.hpp"
#include "text/utf8.hpp"

namespace quorv::k8s {

namespace json = boost::json;

namespace {

// The value at a path of object members; null when any step is missing or not an object.
const json::value* at(const json::value& root, std::initializer_list<std::string_view> path) {
    const json::value* node = &root;
    for (std::string_view key : path) {
        const json::object* object = node->if_object();
        if (object == nullptr) return nullptr;
        node = object->if_contains(key);
        if (node == nullptr) return nullptr;
    }
    return node->is_null() ? nullptr : node;
}

std::optional<std::string> text_at(const json::value& root, std::initializer_list<std::string_view> path) {
    const json::value* node = at(root, path);
    if (node == nullptr || !node->is_string()) return std::nullopt;
    return std::string(node->get_string());
}

std::string text_or_empty(const json::value& root, std::initializer_list<std::string_view> path) {
    return text_at(root, path).value_or("");
}

std::optional<std::int64_t> int_at(const json::value& root, std::initializer_list<std::string_view> path) {
    const json::value* node = at(root, path);
    if (node == nullptr) return std::nullopt;
    if (node->is_int64()) return node->get_int64();
    if (node->is_uint64()) return static_cast<std::int64_t>(node->get_uint64());
    return std::nullopt;
}

std::int32_t int32_or(const json::value& root, std::initializer_list<std::string_view> path,
                      std::int32_t fallback) {
    std::optional<std::int64_t> value = int_at(root, path);
    return value ? static_cast<std::int32_t>(*value) : fallback;
}

bool flag_at(const json::value& root, std::initializer_list<std::string_view> path) {
    const json::value* node = at(root, path);
    return node != nullptr && node->is_bool() && node->get_bool();
}

const json::array* array_at(const json::value& root, std::initializer_list<std::string_view> path) {
    const json::value* node = at(root, path);
    return node != nullptr ? node->if_array() : nullptr;
}

std::optional<std::string> created_of(const json::value& object) {
    std::optional<std::string> raw = text_at(object, {"metadata", "creationTimestamp"});
    if (!raw) return std::nullopt;
    return time_text(*raw);
}

// "Init:{reason}", "Init:Signal:{n}" or "Init:ExitCode:{n}" (with prefix "" for regular containers).
std::string terminated_text(const json::value& terminated, const std::string& prefix) {
    std::string reason = text_or_empty(terminated, {"reason"});
    if (!reason.empty()) return prefix + reason;
    const std::int32_t signal = int32_or(terminated, {"signal"}, 0);
    if (signal != 0) return prefix + "Signal:" + std::to_string(signal);
    return prefix + "ExitCode:" + std::to_string(int32_or(terminated, {"exitCode"}, 0));
}

}  // namespace

std::string pod_status_text(const json::value& pod) {
    std::string text = "Unknown";
    const json::value* status = at(pod, {"status"});
    if (status != nullptr) {
        if (auto reason = text_at(pod, {"status", "reason"}))
            text = *reason;
        else if (auto phase = text_at(pod, {"status", "phase"}))
            text = *phase;
    }
    bool initializing = false;
    const json::array* inits = array_at(pod, {"status", "initContainerStatuses"});
    const json::array* init_specs = array_at(pod, {"spec", "initContainers"});
    const std::size_t init_count = init_specs != nullptr ? init_specs->size() : 0;
    if (inits != nullptr) {
        for (std::size_t i = 0; i < inits->size(); ++i) {
            const json::value& entry = (*inits)[i];
            const std::string progress = "Init:" + std::to_string(i) + "/" + std::to_string(init_count);
            const json::value* state = at(entry, {"state"});
            if (state == nullptr) {
                text = progress;
                initializing = true;
                break;
            }
            if (const json::value* terminated = at(*state, {"terminated"})) {
                if (int32_or(*terminated, {"exitCode"}, 0) == 0) continue;
                text = terminated_text(*terminated, "Init:");
                initializing = true;
                break;
            }
            const std::string waiting = text_or_empty(*state, {"waiting", "reason"});
            if (at(*state, {"waiting"}) != nullptr && !waiting.empty() && waiting != "PodInitializing") {
                text = "Init:" + waiting;
            } else {
                text = progress;
            }
            initializing = true;
            break;
        }
    }
    if (!initializing) {
        bool running = false;
        if (const json::array* statuses = array_at(pod, {"status", "containerStatuses"})) {
            for (auto it = statuses->rbegin(); it != statuses->rend(); ++it) {
                const json::value* state = at(*it, {"state"});
                if (state == nullptr) continue;
                const std::string waiting = text_or_empty(*state, {"waiting", "reason"});
                if (at(*state, {"waiting"}) != nullptr && !waiting.empty()) {
                    text = waiting;
                } else if (const json::value* terminated = at(*state, {"terminated"})) {
                    text = terminated_text(*terminated, "");
                } else if (flag_at(*it, {"ready"}) && at(*state, {"running"}) != nullptr) {
                    running = true;
                }
            }
        }
        if (text == "Completed" && running) text = "Running";
    }
    if (at(pod, {"metadata", "deletionTimestamp"}) != nullptr)
        text = text_at(pod, {"status", "reason"}) == std::optional<std::string>("NodeLost") ? "Unknown"
                                                                                            : "Terminating";
    return text;
}

PodRow pod_row(const json::value& pod) {
    PodRow row;
    row.name = text_or_empty(pod, {"metadata", "name"});
    row.ns = text_or_empty(pod, {"metadata", "namespace"});
    int ready = 0;
    std::int32_t restarts = 0;
    if (const json::array* statuses = array_at(pod, {"status", "containerStatuses"})) {
        for (const json::value& s : *statuses) {
            if (flag_at(s, {"ready"})) ++ready;
            restarts += int32_or(s, {"restartCount"}, 0);
        }
    }
    const json::array* containers = array_at(pod, {"spec", "containers"});
    row.ready = std::to_string(ready) + "/" + std::to_string(containers != nullptr ? containers->size() : 0);
    row.status = pod_status_text(pod);
    row.restarts = restarts;
    row.created = created_of(pod);
    row.node = text_or_empty(pod, {"spec", "nodeName"});
    if (containers != nullptr)
        for (const json::value& c : *containers) row.containers.push_back(text_or_empty(c, {"name"}));
    const json::array* owners = array_at(pod, {"metadata", "ownerReferences"});
    if (owners != nullptr && !owners->empty())
        row.owner = text_or_empty(owners->front(), {"kind"}) + "/" + text_or_empty(owners->front(), {"name"});
    return row;
}

EventRow event_row(const json::value& event) {
    EventRow row;
    row.kind = text_or_empty(event, {"type"});
    row.reason = text_or_empty(event, {"reason"});
    row.object = text_or_empty(event, {"involvedObject", "kind"}) + "/" +
                 text_or_empty(event, {"involvedObject", "name"});
    row.message = text_or_empty(event, {"message"});
    row.count = int32_or(event, {"count"}, 1);
    if (auto last = text_at(event, {"lastTimestamp"}))
        row.last = time_text(*last);
    else if (auto when = text_at(event, {"eventTime"}))
        row.last = time_text(*when);
    row.ns = text_or_empty(event, {"metadata", "namespace"});
    return row;
}

void sort_events(std::vector<EventRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const EventRow& a, const EventRow& b) {
        if (!b.last) return a.last.has_value();
        if (!a.last) return false;
        return *a.last > *b.last;
    });
}

WorkloadRow workload_row(std::string kind, const json::value& object) {
    WorkloadRow row;
    row.name = text_or_empty(object, {"metadata", "name"});
    row.ns = text_or_empty(object, {"metadata", "namespace"});
    if (kind == "DaemonSet") {
        row.desired = int32_or(object, {"status", "desiredNumberScheduled"}, 0);
        row.ready = int32_or(object, {"status", "numberReady"}, 0);
        row.available = int32_or(object, {"status", "numberAvailable"}, 0);
    } else {
        row.desired = int32_or(object, {"spec", "replicas"}, 1);
        row.ready = int32_or(object, {"status", "readyReplicas"}, 0);
        row.available = int32_or(object, {"status", "availableReplicas"}, 0);
    }
    row.created = created_of(object);
    if (const json::array* containers = array_at(object, {"spec", "template", "spec", "containers"}))
        for (const json::value& c : *containers)
            if (auto image = text_at(c, {"image"})) row.images.push_back(std::move(*image));
    row.kind = std::move(kind);
    return row;
}

ObjectRow object_row(std::string kind, const json::value& object, std::string summary) {
    ObjectRow row;
    row.kind = std::move(kind);
    row.name = text_or_empty(object, {"metadata", "name"});
    row.ns = text_or_empty(object, {"metadata", "namespace"});
    row.created = created_of(object);
    row.summary = std::move(summary);
    return row;
}

std::string node_summary(const json::value& node) {
    std::string state = "Unknown";
    if (const json::array* conditions = array_at(node, {"status", "conditions"})) {
        for (const json::value& c : *conditions) {
            if (text_at(c, {"type"}) != std::optional<std::string>("Ready")) continue;
            state = text_at(c, {"status"}) == std::optional<std::string>("True") ? "Ready" : "NotReady";
            break;
        }
    }
    return state + " " + text_or_empty(node, {"status", "nodeInfo", "kubeletVersion"});
}

std::string service_summary(const json::value& service) {
    std::string ports;
    if (const json::array* list = array_at(service, {"spec", "ports"})) {
        for (const json::value& p : *list) {
            if (!ports.empty()) ports += ",";
            ports += std::to_string(int32_or(p, {"port"}, 0));
            if (auto node_port = int_at(p, {"nodePort"})) ports += ":" + std::to_string(*node_port);
            ports += "/" + text_at(p, {"protocol"}).value_or("TCP");
        }
    }
    const std::string line = text_at(service, {"spec", "type"}).value_or("ClusterIP") + " " +
                             text_or_empty(service, {"spec", "clusterIP"}) + " " + ports;
    return std::string(text::trim_white_space(line));
}

std::string job_summary(const json::value& job) {
    return std::to_string(int32_or(job, {"status", "succeeded"}, 0)) + "/" +
           std::to_string(int32_or(job, {"spec", "completions"}, 1)) + " complete";
}

std::string cron_job_summary(const json::value& cron_job) {
    if (at(cron_job, {"spec"}) == nullptr) return {};
    std::string out = text_or_empty(cron_job, {"spec", "schedule"});
    if (flag_at(cron_job, {"spec", "suspend"})) out += " (suspended)";
    return out;
}

}  // namespace quorv::k8s

#include "k8s/browse.hpp"

#include <algorithm>
#include <utility>

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// Each item of the list at `path`, handed to `row`.
template <class Row, class Make>
asio::awaitable<Status> each_item(const ApiClient& client, std::string path, std::string accept,
                                  std::vector<Row>& rows, Make make) {
    QUORV_CO_TRY(json::value answer, co_await client.get_json(std::move(path), std::move(accept)));
    QUORV_CO_TRY(const json::array* items, list_items(answer));
    if (items == nullptr) co_return ok_status();
    for (const json::value& item : *items) rows.push_back(make(item));
    co_return ok_status();
}

}  // namespace

Task<std::vector<std::string>> list_namespaces(const ApiClient& client) {
    std::vector<std::string> names;
    QUORV_CO_TRY(json::value answer, co_await client.get_json("/api/v1/namespaces"));
    QUORV_CO_TRY(const json::array* items, list_items(answer));
    if (items != nullptr) {
        for (const json::value& item : *items) {
            const json::value* metadata = item.as_object().if_contains("metadata");
            const json::value* name = metadata != nullptr && metadata->is_object()
                                          ? metadata->as_object().if_contains("name")
                                          : nullptr;
            if (name != nullptr && name->is_string()) names.emplace_back(name->get_string());
        }
    }
    std::stable_sort(names.begin(), names.end());
    co_return names;
}

Task<std::vector<PodRow>> list_pods(const ApiClient& client, std::optional<std::string> ns) {
    std::vector<PodRow> rows;
    std::string path = collection_path(kind_api(Kind::Pod), ns);
    QUORV_CO_CHECK(co_await each_item(client, std::move(path), "application/json", rows,
                                      [](const json::value& item) { return pod_row(item); }));
    co_return rows;
}

Task<std::vector<EventRow>> list_events(const ApiClient& client, std::optional<std::string> ns) {
    static constexpr KindApi kEvents{"Event", "", "v1", "events", true};
    std::vector<EventRow> rows;
    std::string path = collection_path(kEvents, ns);
    QUORV_CO_CHECK(co_await each_item(client, std::move(path), "application/json", rows,
                                      [](const json::value& item) { return event_row(item); }));
    sort_events(rows);
    co_return rows;
}

Task<std::vector<WorkloadRow>> list_workloads(const ApiClient& client, std::optional<std::string> ns) {
    std::vector<WorkloadRow> rows;
    for (Kind kind : {Kind::Deployment, Kind::StatefulSet, Kind::DaemonSet}) {
        const KindApi& api = kind_api(kind);
        std::string path = collection_path(api, ns);
        const std::string name(api.name);
        auto make = [&name](const json::value& item) { return workload_row(name, item); };
        QUORV_CO_CHECK(co_await each_item(client, std::move(path), "application/json", rows, make));
    }
    co_return rows;
}

Task<std::vector<ObjectRow>> list_objects(const ApiClient& client, Kind kind, std::optional<std::string> ns) {
    const KindApi& api = kind_api(kind);
    const std::string name(api.name);
    std::string path = collection_path(api, ns);
    std::vector<ObjectRow> rows;
    std::string (*summary)(const json::value&) = nullptr;
    if (kind == Kind::Job) summary = job_summary;
    if (kind == Kind::CronJob) summary = cron_job_summary;
    if (kind == Kind::Service) summary = service_summary;
    if (kind == Kind::Node) summary = node_summary;
    std::string accept =
        summary != nullptr ? std::string("application/json") : std::string(kMetadataListAccept);
    auto make = [&name, summary](const json::value& item) {
        std::string text = summary != nullptr ? summary(item) : std::string();
        return object_row(name, item, std::move(text));
    };
    QUORV_CO_CHECK(co_await each_item(client, std::move(path), std::move(accept), rows, make));
    co_return rows;
}

}  // namespace quorv::k8s

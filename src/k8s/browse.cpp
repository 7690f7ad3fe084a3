#include "k8s/browse.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include "k8s/list_reader.hpp"
#include "k8s/object_names.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// The size of a row as the page gets it in JSON, near enough (escapes aside): its member names,
// texts, numbers and punctuation.
template <class Row>
std::size_t described_row_bytes(const Row& row) {
    std::size_t bytes = 2;
    boost::mp11::mp_for_each<boost::describe::describe_members<Row, boost::describe::mod_public>>(
        [&](auto d) {
            using Member = std::remove_cvref_t<decltype(row.*d.pointer)>;
            const Member& value = row.*d.pointer;
            bytes += std::char_traits<char>::length(d.name) + 4;
            if constexpr (std::is_same_v<Member, std::string>) {
                bytes += value.size() + 2;
            } else if constexpr (std::is_same_v<Member, std::optional<std::string>>) {
                bytes += value ? value->size() + 2 : 4;
            } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
                bytes += 2;
                for (const std::string& text : value) bytes += text.size() + 3;
            } else {
                bytes += 11;
            }
        });
    return bytes;
}

template <class Row>
std::size_t row_bytes(const Row& row) {
    if constexpr (std::is_same_v<Row, std::string>) {
        return row.size() + 3;
    } else {
        return described_row_bytes(row);
    }
}

// The rows of one call, within what one page shows.
template <class Row>
struct Collected {
    std::vector<Row> rows;
    std::size_t bytes = 0;
    // "pods", and whether naming a namespace would list fewer.
    std::string_view what;
    bool narrowable = false;

    Status add(Row row) {
        bytes += row_bytes(row);
        if (rows.size() >= kMaxListRows)
            return too_many("more than " + std::to_string(kMaxListRows) + " " + std::string(what));
        if (bytes > kMaxListBytes)
            return too_many("more " + std::string(what) + " than fit in " +
                            std::to_string(kMaxListBytes / (1024 * 1024)) + " MiB");
        rows.push_back(std::move(row));
        return ok_status();
    }

    Error too_many(const std::string& how_many) const {
        return make_error(Errc::invalid_argument,
                          "The cluster answered " + how_many + "; a page shows no more." +
                              (narrowable ? " Choose one namespace to list fewer." : ""));
    }
};

// Each item of the list at `path`, made into a row by `make` as it arrives.
template <class Row, class Make>
asio::awaitable<Status> each_item(const ApiClient& client, std::string path, std::string accept,
                                  Collected<Row>& collected, Make make) {
    const std::size_t kept = collected.rows.size();
    const std::size_t kept_bytes = collected.bytes;
    ListReader reader(
        [&](const json::value& item) -> Status {
            auto row = make(item);
            if constexpr (std::is_same_v<decltype(row), std::optional<Row>>) {
                if (!row) return ok_status();
                return collected.add(std::move(*row));
            } else {
                return collected.add(std::move(row));
            }
        },
        [&] {
            collected.rows.resize(kept);
            collected.bytes = kept_bytes;
        });
    co_return co_await client.read_list(std::move(path), std::move(accept), reader);
}

template <class Row>
Collected<Row> collect(std::string_view what, bool narrowable) {
    Collected<Row> collected;
    collected.what = what;
    collected.narrowable = narrowable;
    return collected;
}

}  // namespace

Task<std::vector<std::string>> list_namespaces(const ApiClient& client) {
    auto names = collect<std::string>("namespaces", false);
    // Items without a name are left out.
    auto make = [](const json::value& item) -> std::optional<std::string> {
        const json::value* metadata = item.as_object().if_contains("metadata");
        const json::value* name = metadata != nullptr && metadata->is_object()
                                      ? metadata->as_object().if_contains("name")
                                      : nullptr;
        if (name == nullptr || !name->is_string()) return std::nullopt;
        return std::string(name->get_string());
    };
    QUORV_CO_CHECK(co_await each_item(client, "/api/v1/namespaces", "application/json", names, make));
    std::stable_sort(names.rows.begin(), names.rows.end());
    co_return std::move(names.rows);
}

Task<std::vector<PodRow>> list_pods(const ApiClient& client, std::optional<std::string> ns) {
    if (ns) QUORV_CO_CHECK(check_namespace(*ns));
    auto pods = collect<PodRow>("pods", !ns);
    std::string path = collection_path(kind_api(Kind::Pod), ns);
    QUORV_CO_CHECK(co_await each_item(client, std::move(path), "application/json", pods,
                                      [](const json::value& item) { return pod_row(item); }));
    co_return std::move(pods.rows);
}

Task<std::vector<EventRow>> list_events(const ApiClient& client, std::optional<std::string> ns) {
    if (ns) QUORV_CO_CHECK(check_namespace(*ns));
    static constexpr KindApi kEvents{"Event", "", "v1", "events", true};
    auto events = collect<EventRow>("events", !ns);
    std::string path = collection_path(kEvents, ns);
    QUORV_CO_CHECK(co_await each_item(client, std::move(path), "application/json", events,
                                      [](const json::value& item) { return event_row(item); }));
    sort_events(events.rows);
    co_return std::move(events.rows);
}

Task<std::vector<WorkloadRow>> list_workloads(const ApiClient& client, std::optional<std::string> ns) {
    if (ns) QUORV_CO_CHECK(check_namespace(*ns));
    auto workloads = collect<WorkloadRow>("workloads", !ns);
    for (Kind kind : {Kind::Deployment, Kind::StatefulSet, Kind::DaemonSet}) {
        const KindApi& api = kind_api(kind);
        std::string path = collection_path(api, ns);
        const std::string name(api.name);
        auto make = [&name](const json::value& item) { return workload_row(name, item); };
        QUORV_CO_CHECK(co_await each_item(client, std::move(path), "application/json", workloads, make));
    }
    co_return std::move(workloads.rows);
}

Task<std::vector<ObjectRow>> list_objects(const ApiClient& client, Kind kind, std::optional<std::string> ns) {
    const KindApi& api = kind_api(kind);
    if (ns && api.namespaced) QUORV_CO_CHECK(check_namespace(*ns));
    const std::string name(api.name);
    std::string path = collection_path(api, ns);
    auto objects = collect<ObjectRow>(api.plural, !ns && api.namespaced);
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
    QUORV_CO_CHECK(co_await each_item(client, std::move(path), std::move(accept), objects, make));
    co_return std::move(objects.rows);
}

}  // namespace quorv::k8s

#include "k8s/helm_list.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "k8s/kinds.hpp"
#include "net/url_encode.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

asio::awaitable<Result<std::vector<RawRelease>>> list_helm_releases(const ApiClient& client,
                                                                    std::optional<std::string> ns,
                                                                    std::optional<std::string> name) {
    std::string selector = "owner=helm";
    if (name) selector += ",name=" + *name;
    std::string path =
        net::make_target(collection_path(kind_api(Kind::Secret), ns), {{"labelSelector", selector}});
    Result<json::value> answer = co_await client.get_json(std::move(path));
    if (!answer) co_return make_error(answer.error().kind, "Reading Helm releases: " + answer.message());
    co_return helm_records(*answer);
}

std::vector<RawRelease> helm_records(const json::value& secret_list) {
    std::vector<RawRelease> out;
    const json::object* list = secret_list.if_object();
    const json::value* items = list ? list->if_contains("items") : nullptr;
    if (items == nullptr || !items->is_array()) return out;
    for (const json::value& item : items->get_array()) {
        const json::object* secret = item.if_object();
        if (secret == nullptr) continue;
        const json::value* type = secret->if_contains("type");
        if (type == nullptr || !type->is_string() || type->get_string() != kHelmSecretType) continue;
        const json::value* data = secret->if_contains("data");
        const json::value* release =
            data && data->is_object() ? data->as_object().if_contains("release") : nullptr;
        if (release == nullptr || !release->is_string()) continue;
        // The Secret's own Base64 first, then Helm's.
        Result<std::string> bytes = decode_base64_strict(release->get_string());
        if (!bytes) continue;
        Result<json::value> record = decode_helm_release(*bytes);
        if (!record) continue;
        Result<RawRelease> raw = read_raw_release(*record);
        if (!raw) continue;
        out.push_back(std::move(*raw));
    }
    return out;
}

std::vector<HelmRelease> latest_releases(const std::vector<RawRelease>& records) {
    std::map<std::pair<std::string, std::string>, const RawRelease*> kept;
    for (const RawRelease& r : records) {
        const RawRelease*& slot = kept[{r.ns, r.name}];
        if (slot == nullptr || r.version > slot->version) slot = &r;
    }
    std::vector<HelmRelease> rows;
    for (const auto& [key, record] : kept) rows.push_back(helm_release_row(*record));
    return rows;
}

std::vector<HelmRelease> release_history(const std::vector<RawRelease>& records) {
    std::vector<HelmRelease> rows;
    for (const RawRelease& r : records) rows.push_back(helm_release_row(r));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HelmRelease& a, const HelmRelease& b) { return a.revision > b.revision; });
    return rows;
}

Result<HelmDetail> release_detail(const std::vector<RawRelease>& records, const std::string& name,
                                  std::int32_t revision) {
    for (const RawRelease& r : records) {
        if (r.version != revision) continue;
        return HelmDetail{helm_release_row(r), helm_values_text(r.config), helm_values_text(r.chart_values),
                          r.manifest, r.notes};
    }
    return make_error(Errc::not_found, name + " has no revision " + std::to_string(revision));
}

}  // namespace quorv::k8s

/*
 * Reads Helm's releases out of Secrets with a single list request. list_helm_releases() checks its
 * arguments, builds the label selector and passes the answer to helm_records(), which decodes what
 * it can. The other functions send nothing: they work on the decoded records and pick the newest
 * of each release, the whole history or one revision.
 */
#include "k8s/helm_list.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "k8s/kinds.hpp"
#include "k8s/object_names.hpp"
#include "net/url_encode.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

// Walks the name part by part. "web.v2" gives "web" and "v2"; "a..b" and "web." fail because each
// yields an empty part.
bool helm_release_name(std::string_view name) {
    // Helm's own rule: at most 53 characters of a DNS subdomain (lower-case letters, digits, '-'
    // and '.', each dot-separated part beginning and ending with a letter or digit).
    if (name.empty() || name.size() > 53) return false;
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::string_view part = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || !alnum(part.front()) || !alnum(part.back())) return false;
        for (const char c : part)
            if (!alnum(c) && c != '-') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The client is held by reference across the request, so it must outlive the awaitable. The name
// and namespace are the coroutine's own copies.
asio::awaitable<Result<std::vector<RawRelease>>> list_helm_releases(const ApiClient& client,
                                                                    std::optional<std::string> ns,
                                                                    std::optional<std::string> name) {
    if (ns) QUORV_CO_CHECK(check_namespace(*ns));
    std::string selector = "owner=helm";
    if (name) {
        // One release: an empty name would select every release, and a comma or an operator
        // would add terms of its own to the selector.
        if (name->empty())
            co_return make_error(Errc::invalid_argument, "Nothing was sent. " + std::string(kNameRequired));
        if (!helm_release_name(*name))
            co_return make_error(Errc::invalid_argument, "Not a Helm release name: " + *name);
        // For the release web the selector is now "owner=helm,name=web".
        selector += ",name=" + *name;
    }
    std::string path =
        net::make_target(collection_path(kind_api(Kind::Secret), ns), {{"labelSelector", selector}});
    Result<json::value> answer = co_await client.get_json(std::move(path));
    // The kind of the error is kept, so callers can still tell failures apart after the text is
    // extended.
    if (!answer) co_return make_error(answer.error().kind, "Reading Helm releases: " + answer.message());
    co_return helm_records(*answer);
}

std::vector<RawRelease> helm_records(const json::value& secret_list) {
    std::vector<RawRelease> out;
    const json::object* list = secret_list.if_object();
    const json::value* items = list ? list->if_contains("items") : nullptr;
    // An answer without an items array gives an empty result, not an error.
    if (items == nullptr || !items->is_array()) return out;
    for (const json::value& item : items->get_array()) {
        const json::object* secret = item.if_object();
        if (secret == nullptr) continue;
        const json::value* type = secret->if_contains("type");
        // The labels alone do not decide: a Secret of another type may carry owner=helm as well.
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
    // The map holds pointers into records, which stays unchanged until the rows are made. Its key
    // order gives the order of the rows.
    std::map<std::pair<std::string, std::string>, const RawRelease*> kept;
    for (const RawRelease& r : records) {
        const RawRelease*& slot = kept[{r.ns, r.name}];
        // A new slot starts as null and takes the first record. Only a strictly higher version
        // replaces it: of versions 3, 5, 5 the first 5 stays.
        if (slot == nullptr || r.version > slot->version) slot = &r;
    }
    std::vector<HelmRelease> rows;
    for (const auto& [key, record] : kept) rows.push_back(helm_release_row(*record));
    return rows;
}

// Nothing here filters by name or namespace, so the caller passes the records of one release in
// one namespace; otherwise the histories would be mixed.
std::vector<HelmRelease> release_history(const std::vector<RawRelease>& records) {
    std::vector<HelmRelease> rows;
    for (const RawRelease& r : records) rows.push_back(helm_release_row(r));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HelmRelease& a, const HelmRelease& b) { return a.revision > b.revision; });
    return rows;
}

// Only the version is compared, and the name serves the error text alone. The records must
// therefore belong to one release, or another release's revision of the same number could be
// returned.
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

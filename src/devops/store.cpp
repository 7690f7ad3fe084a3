#include "devops/store.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "records/records.hpp"
#include "text/lower_case.hpp"
#include "vault/category.hpp"

namespace quorv::devops {

namespace json = boost::json;

namespace {

constexpr std::string_view kTypeHost = "host";
constexpr std::string_view kTypeCluster = "cluster";
constexpr std::string_view kTypeLogs = "logs";

// `record` (a JSON object) with the member "type" put first.
std::string tagged(std::string_view type, const std::string& record) {
    std::string out = "{\"type\":\"";
    out += type;
    out += '"';
    if (record.size() > 2) out += ',';
    out.append(record, 1);
    return out;
}

Result<StoredCluster> read_cluster(const json::object& object, std::string_view text) {
    const json::value* id = object.if_contains("id");
    if (id == nullptr) return make_error(Errc::invalid_argument, "missing field `id`");
    if (!id->is_string())
        return make_error(Errc::invalid_argument, "invalid type for `id`, expected a string");
    return StoredCluster{std::string(id->get_string()), std::string(text)};
}

}  // namespace

Result<Entry> read_entry(std::string_view text) {
    boost::system::error_code ec;
    json::value parsed = json::parse(text, ec);
    if (ec) return make_error(Errc::invalid_argument, ec.message());
    const json::object* object = parsed.if_object();
    if (object == nullptr) return make_error(Errc::invalid_argument, "invalid type, expected an entry");
    const json::value* type = object->if_contains("type");
    if (type == nullptr) return make_error(Errc::invalid_argument, "missing field `type`");
    const json::string* tag = type->if_string();
    if (tag != nullptr && *tag == kTypeHost) {
        Result<container::ContainerHost> host = records::from_json<container::ContainerHost>(text);
        if (!host) return std::move(host).error();
        return Entry(std::move(*host));
    }
    if (tag != nullptr && *tag == kTypeLogs) {
        Result<records::LogSources> logs = records::from_json<records::LogSources>(text);
        if (!logs) return std::move(logs).error();
        return Entry(std::move(*logs));
    }
    if (tag != nullptr && *tag == kTypeCluster) {
        Result<StoredCluster> cluster = read_cluster(*object, text);
        if (!cluster) return std::move(cluster).error();
        return Entry(std::move(*cluster));
    }
    const std::string given = tag != nullptr ? std::string(*tag) : json::serialize(*type);
    return make_error(Errc::invalid_argument,
                      "unknown variant `" + given + "`, expected one of `host`, `cluster`, `logs`");
}

std::string entry_text(const Entry& entry) {
    if (const auto* host = std::get_if<container::ContainerHost>(&entry))
        return tagged(kTypeHost, records::to_json(*host));
    if (const auto* logs = std::get_if<records::LogSources>(&entry))
        return tagged(kTypeLogs, records::to_json(*logs));
    return std::get<StoredCluster>(entry).text;
}

void DevopsCache::clear() noexcept {
    hosts_.clear();
    clusters_.clear();
    logs_.clear();
    loaded_ = false;
}

void DevopsCache::put(Entry entry) {
    if (auto* host = std::get_if<container::ContainerHost>(&entry)) {
        std::string id = host->id;
        hosts_.insert_or_assign(std::move(id), std::move(*host));
    } else if (auto* cluster = std::get_if<StoredCluster>(&entry)) {
        std::string id = cluster->id;
        clusters_.insert_or_assign(std::move(id), std::move(*cluster));
    } else {
        auto& logs = std::get<records::LogSources>(entry);
        logs_.insert_or_assign(std::move(logs.owner), std::move(logs.rules));
    }
}

void DevopsCache::erase(std::string_view id) noexcept {
    const std::string key(id);
    hosts_.erase(key);
    clusters_.erase(key);
    logs_.erase(key);
}

const container::ContainerHost* DevopsCache::find_host(std::string_view id) const {
    auto found = hosts_.find(std::string(id));
    return found == hosts_.end() ? nullptr : &found->second;
}

bool DevopsCache::owner_saved(std::string_view owner) const {
    const std::string key(owner);
    return hosts_.contains(key) || clusters_.contains(key);
}

std::vector<records::LogRule> DevopsCache::log_rules(std::string_view owner) const {
    auto found = logs_.find(std::string(owner));
    if (found == logs_.end()) return {};
    return found->second;
}

bool DevopsCache::has_log_rules(std::string_view owner) const {
    return logs_.contains(std::string(owner));
}

void DevopsCache::forget_log_rules(std::string_view owner) noexcept {
    logs_.erase(std::string(owner));
}

Task<std::string> open_devops_vault(vault::VaultManager& manager) {
    co_return co_await manager.internal_vault(kDevopsVault);
}

Task<void> list_devops_entries(DevopsCache& cache, vault::VaultManager& manager) {
    if (!manager.unlocked()) {
        cache.clear();
        co_return ok_status();
    }
    if (cache.loaded()) co_return ok_status();
    QUORV_CO_TRY(std::string vault_id, co_await open_devops_vault(manager));
    QUORV_CO_TRY(std::vector<vault::SecretMeta> listed, co_await manager.list_secrets(vault_id));
    for (const vault::SecretMeta& meta : listed) {
        Result<crypto::SecretBytes> payload = co_await manager.read_secret(vault_id, meta.id);
        if (!payload) continue;
        Result<Entry> entry = read_entry(payload->view());
        if (!entry) continue;
        cache.put(std::move(*entry));
    }
    cache.set_loaded();
    co_return ok_status();
}

Task<void> put_devops_entry(vault::VaultManager& manager, std::string id, std::string name,
                            std::string_view category, const Entry& entry) {
    QUORV_CO_TRY(std::string vault_id, co_await open_devops_vault(manager));
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(entry_text(entry));
    vault::SecretCategory kind = vault::SecretCategory::custom(std::string(category));
    // Writing replaces a record of the same id in one step: a failed write leaves the old one.
    co_return co_await manager.put_secret(std::move(vault_id), std::move(id), std::move(name),
                                          std::move(kind), std::move(payload));
}

Task<void> save_host_entry(DevopsCache& cache, vault::VaultManager& manager,
                           const container::ContainerHost& host) {
    const Entry entry(host);
    std::string id = host.id;
    std::string name = host.name;
    QUORV_CO_CHECK(co_await put_devops_entry(manager, std::move(id), std::move(name), kHostCategory, entry));
    cache.put(entry);
    co_return ok_status();
}

std::string log_rules_record_id(std::string_view owner) {
    return "logs-" + std::string(owner);
}

Task<void> delete_devops_entry(DevopsCache& cache, vault::VaultManager& manager, std::string id) {
    QUORV_CO_TRY(std::string vault_id, co_await open_devops_vault(manager));
    // The host's rules go first: a failed write then leaves the host and its rules as they were,
    // never rules that belong to no host.
    if (cache.has_log_rules(id)) {
        std::string rules_id = log_rules_record_id(id);
        QUORV_CO_CHECK(co_await manager.delete_secret(vault_id, std::move(rules_id)));
        cache.forget_log_rules(id);
    }
    QUORV_CO_CHECK(co_await manager.delete_secret(vault_id, id));
    cache.erase(id);
    co_return ok_status();
}

Task<void> save_log_rules(DevopsCache& cache, vault::VaultManager& manager,
                          const records::LogSources& sources) {
    if (!cache.owner_saved(sources.owner)) co_return make_error(Errc::not_found, std::string(kHostGone));
    std::string record_id = log_rules_record_id(sources.owner);
    if (sources.rules.empty()) {
        QUORV_CO_TRY(std::string vault_id, co_await open_devops_vault(manager));
        QUORV_CO_CHECK(co_await manager.delete_secret(std::move(vault_id), std::move(record_id)));
        cache.forget_log_rules(sources.owner);
        co_return ok_status();
    }
    const Entry entry(sources);
    std::string record_name(kLogsRecordName);
    QUORV_CO_CHECK(co_await put_devops_entry(manager, std::move(record_id), std::move(record_name),
                                             kLogsCategory, entry));
    cache.put(entry);
    co_return ok_status();
}

boost::asio::awaitable<bool> record_host_use(DevopsCache& cache, vault::VaultManager& manager,
                                             std::string_view id, std::uint64_t now_ms) {
    Status loaded = co_await list_devops_entries(cache, manager);
    if (!loaded.ok()) co_return false;
    const container::ContainerHost* stored = cache.find_host(id);
    if (stored == nullptr) co_return false;
    container::ContainerHost used = *stored;
    used.lastUsedAt = now_ms;
    Status saved = co_await save_host_entry(cache, manager, used);
    co_return saved.ok();
}

std::vector<container::ContainerHost> listed_hosts(const DevopsCache& cache) {
    struct Keyed {
        std::uint64_t used;
        std::string name;
        const container::ContainerHost* host;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(cache.hosts().size());
    for (const auto& [id, host] : cache.hosts())
        keyed.push_back({host.lastUsedAt, text::lower_case(host.name), &host});
    // The id last, so that two hosts of one name and time always come in the same order.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.used != b.used) return a.used > b.used;
        if (a.name != b.name) return a.name < b.name;
        return a.host->id < b.host->id;
    });
    std::vector<container::ContainerHost> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) out.push_back(*k.host);
    return out;
}

std::uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace quorv::devops

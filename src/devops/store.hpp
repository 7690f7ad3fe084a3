// The DevOps store: the saved container hosts, Kubernetes clusters and log rules, one record each in
// the internal vault "__devops__" (a JSON entry tagged by "type": "host", "cluster" or "logs"), and
// the process's in-memory copy of them, filled from the vault on first use and kept in step with it
// by every save and delete. Every operation runs with the vault lock held and then the cache's
// lock, in that order; errors are the vault store's own sentences. Records that cannot be read are
// skipped when loading and never rewritten or removed by it; clusters are kept as they were read.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "container/host_record.hpp"
#include "core/result.hpp"
#include "records/container_log_records.hpp"
#include "runtime/async_mutex.hpp"
#include "vault/manager.hpp"

namespace quorv::devops {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kDevopsVault = "__devops__";
// The categories of the records (loading reads every record, whatever its category).
inline constexpr std::string_view kHostCategory = "container_host";
inline constexpr std::string_view kLogsCategory = "container_logs";
// The record name of an owner's log rules, whose record id is "logs-" + the owner's id.
inline constexpr std::string_view kLogsRecordName = "Log files";

inline constexpr std::string_view kHostGone = "That host is no longer saved";

// A saved cluster as it was read: its id and the entry's text, untouched.
struct StoredCluster {
    std::string id;
    std::string text;
    bool operator==(const StoredCluster&) const = default;
};

// One record of the store, read.
using Entry = std::variant<container::ContainerHost, StoredCluster, records::LogSources>;

// Reads a record's text: a JSON object whose "type" member (anywhere in it) says what the other
// members are. A cluster needs only its text "id". Failures carry the reader's reason.
Result<Entry> read_entry(std::string_view text);
// The record's text: the tag first, then the members in their order (a cluster's text as read).
std::string entry_text(const Entry& entry);

// What the store holds, once loaded from the vault.
class DevopsCache {
  public:
    bool loaded() const noexcept { return loaded_; }
    void set_loaded() noexcept { loaded_ = true; }
    // Empties every map and clears the loaded flag.
    void clear() noexcept;

    // Puts the entry into its map: a host or cluster by its id, rules by their owner.
    void put(Entry entry);
    // Drops `id` from the hosts, the clusters and the log rules.
    void erase(std::string_view id) noexcept;

    const container::ContainerHost* find_host(std::string_view id) const;
    // Whether `owner` is a saved host or cluster.
    bool owner_saved(std::string_view owner) const;
    // The owner's saved rules (empty when none).
    std::vector<records::LogRule> log_rules(std::string_view owner) const;
    bool has_log_rules(std::string_view owner) const;

    const std::unordered_map<std::string, container::ContainerHost>& hosts() const noexcept { return hosts_; }
    const std::unordered_map<std::string, StoredCluster>& clusters() const noexcept { return clusters_; }
    void forget_log_rules(std::string_view owner) noexcept;

  private:
    std::unordered_map<std::string, container::ContainerHost> hosts_;
    std::unordered_map<std::string, StoredCluster> clusters_;
    std::unordered_map<std::string, std::vector<records::LogRule>> logs_;
    bool loaded_ = false;
};

// The application state's slot for the store's cache (`state.slot<DevopsStoreSlot>()`).
struct DevopsStoreSlot {
    runtime::Mutex<DevopsCache> cache;
};

// The id of the "__devops__" vault, opened and its key unwrapped; the vault is made (and recorded
// in the identity) when the identity has none.
Task<std::string> open_devops_vault(vault::VaultManager& manager);

// Fills the cache unless it is loaded. A locked vault empties the cache and loads nothing, without
// error. Records that cannot be read or do not parse are skipped; of two records holding one id (or
// one owner's rules) the later listed wins.
Task<void> list_devops_entries(DevopsCache& cache, vault::VaultManager& manager);

// Writes `entry` as the record `id` (replacing one with that id). The cache is not touched.
Task<void> put_devops_entry(vault::VaultManager& manager, std::string id, std::string name,
                            std::string_view category, const Entry& entry);

// Writes the host's record under its id and then puts it into the cache.
Task<void> save_host_entry(DevopsCache& cache, vault::VaultManager& manager,
                           const container::ContainerHost& host);

// Deletes the record `id` (none is no error); when the cache holds rules owned by `id`, also their
// record (a failure there is ignored); then drops `id` from the cache. A failure to open the vault
// or to delete the record leaves the cache as it was.
Task<void> delete_devops_entry(DevopsCache& cache, vault::VaultManager& manager, std::string id);

// "logs-" + the owner's id.
std::string log_rules_record_id(std::string_view owner);

// Replaces the owner's saved rules (stored as given): an empty list deletes their record (a missing
// record or a failed deletion still counts as done) and forgets them; otherwise the record is
// written and then the cache. The owner must be a saved host or cluster (kHostGone); the caller has
// loaded the cache.
Task<void> save_log_rules(DevopsCache& cache, vault::VaultManager& manager,
                          const records::LogSources& sources);

// Sets the saved host's `lastUsedAt` to `now_ms` and stores it, over what is stored now (a save
// that finished meanwhile stays). Loads the cache first; a host that is no longer saved is left
// alone. Whether it was stored.
boost::asio::awaitable<bool> record_host_use(DevopsCache& cache, vault::VaultManager& manager,
                                             std::string_view id, std::uint64_t now_ms);

// Milliseconds since 1970 (UTC) of the system clock; 0 before 1970.
std::uint64_t now_millis();

// Every cached host: most recently used first, then by the lower-case form of the name.
std::vector<container::ContainerHost> listed_hosts(const DevopsCache& cache);

}  // namespace quorv::devops

// A tool's project store: every project as one encrypted record of the tool's internal vault
// (record id = project id, name = project name, payload the project's JSON; vault_records.hpp),
// and the process's in-memory copy, filled from the vault by the first load that succeeds. A
// locked vault fails the load with "Vault is locked" and leaves the store unloaded, so a later
// command loads again; once the vault has been locked the copy is emptied (`follow_vault`), so no
// project (nor a secret it holds) is served from memory while the vault is locked. Callers lock
// the store first and the vault second, and hold both for the whole of their store work; the
// operations here take no lock themselves.
//
// `Project` is a record with the texts `id`, `name` and `lastOpenedAt`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "project_store/vault_records.hpp"
#include "records/records.hpp"
#include "text/utc_time.hpp"

namespace quorv::project_store {

inline constexpr std::string_view kProjectNotFound = "Project not found";

template <class Project>
class Store {
  public:
    bool loaded() const noexcept { return loaded_; }
    // Marks the copy loaded from the vault as it is now.
    void set_loaded(const vault::VaultManager& manager) noexcept {
        loaded_ = true;
        lock_count_ = manager.lock_count();
    }
    // Empties the copy (and marks it unloaded) when the vault is locked now or was locked since
    // the copy was loaded.
    void follow_vault(const vault::VaultManager& manager) noexcept {
        if (!loaded_ && projects_.empty()) return;
        if (manager.unlocked() && manager.lock_count() == lock_count_) return;
        projects_.clear();
        loaded_ = false;
    }

    // The project whose id is exactly `id`, or null.
    const Project* find(std::string_view id) const {
        auto found = projects_.find(std::string(id));
        return found == projects_.end() ? nullptr : &found->second;
    }
    Project* find(std::string_view id) {
        auto found = projects_.find(std::string(id));
        return found == projects_.end() ? nullptr : &found->second;
    }
    void put(Project project) {
        std::string id = project.id;
        projects_.insert_or_assign(std::move(id), std::move(project));
    }
    void erase(std::string_view id) noexcept { projects_.erase(std::string(id)); }
    // Copies of every project, the most recently opened first (byte order of `lastOpenedAt`).
    std::vector<Project> list() const {
        std::vector<Project> out;
        out.reserve(projects_.size());
        for (const auto& [id, project] : projects_) out.push_back(project);
        std::stable_sort(out.begin(), out.end(),
                         [](const Project& a, const Project& b) { return a.lastOpenedAt > b.lastOpenedAt; });
        return out;
    }

  private:
    std::unordered_map<std::string, Project> projects_;
    bool loaded_ = false;
    std::uint64_t lock_count_ = 0;
};

// Fills the store unless it is loaded. Records that cannot be read, are not UTF-8 or are not a
// project are skipped; of two records with one project id the later listed wins.
template <class Project>
Task<void> load(Store<Project>& store, vault::VaultManager& manager, const Place& place) {
    store.follow_vault(manager);
    if (store.loaded()) co_return ok_status();
    const std::function<void(std::string_view)> take = [&store](std::string_view json) {
        Result<Project> project = records::from_json<Project>(json);
        if (project) store.put(std::move(*project));
    };
    QUORV_CO_CHECK(co_await read_records(manager, place, take));
    store.set_loaded(manager);
    co_return ok_status();
}

// Loads the store and answers a copy of the project `id` ("Project not found").
template <class Project>
Task<Project> find(Store<Project>& store, vault::VaultManager& manager, const Place& place,
                   std::string_view id) {
    QUORV_CO_CHECK(co_await load(store, manager, place));
    const Project* project = store.find(id);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(kProjectNotFound));
    co_return *project;
}

// Writes the project's record (replacing one with its id), then puts it into the store. A failed
// write leaves the store as it was.
template <class Project>
Task<void> save(Store<Project>& store, vault::VaultManager& manager, const Place& place,
                const Project& project) {
    QUORV_CO_CHECK(co_await put_record(manager, place, project.id, project.name, records::to_json(project)));
    store.put(project);
    co_return ok_status();
}

// Stamps the project's `lastOpenedAt` with the current time in the store, then writes its record;
// the new stamp stays in memory when the write fails. Answers the stamped copy.
template <class Project>
Task<Project> touch(Store<Project>& store, vault::VaultManager& manager, const Place& place,
                    std::string_view id) {
    Project* project = store.find(id);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(kProjectNotFound));
    project->lastOpenedAt = text::utc_now_text();
    const Project stamped = *project;
    QUORV_CO_CHECK(co_await put_record(manager, place, stamped.id, stamped.name, records::to_json(stamped)));
    co_return stamped;
}

// Deletes the record (an id that is not stored is no error), then drops the project from the store.
template <class Project>
Task<void> remove(Store<Project>& store, vault::VaultManager& manager, const Place& place,
                  std::string_view id) {
    QUORV_CO_CHECK(co_await delete_record(manager, place, id));
    store.erase(id);
    co_return ok_status();
}

}  // namespace quorv::project_store

// The vault side of a project store: where a tool keeps its projects (an internal vault and the
// category of its records), and the records written, read and deleted there.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "vault/manager.hpp"

namespace quorv::project_store {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// Where one tool's projects are kept.
struct Place {
    // The internal vault's name ("__tofu_projects__").
    std::string_view vault;
    // The category of its project records ("tofu_project").
    std::string_view category;
    // Whether records of another category in that vault are passed over unread; otherwise every
    // record of it is read as a project.
    bool only_category = true;
};

// The id of the place's internal vault, opened and its key unwrapped; made when the identity has
// none. "Vault is locked" while the vault is locked.
Task<std::string> open_vault(vault::VaultManager& manager, const Place& place);

// Writes the record `id` (named `name`, of the place's category, holding `json`), replacing one
// with that id in one step: a failed write leaves the old one.
Task<void> put_record(vault::VaultManager& manager, const Place& place, std::string id, std::string name,
                      std::string_view json);

// Hands `take` the payload of every record of the place that reads and is UTF-8, in the vault's
// order; records that do not read are skipped.
Task<void> read_records(vault::VaultManager& manager, const Place& place,
                        const std::function<void(std::string_view json)>& take);

// Deletes the record `id` (one that is not stored is no error).
Task<void> delete_record(vault::VaultManager& manager, const Place& place, std::string_view id);

}  // namespace quorv::project_store

// The cloud database service's Platform API client: creates a database (with its group when the
// organization lacks it) and mints an access token for a database, with the organization, API
// token and group of the stored settings. Every request is sent on the blocking pool, bounded by
// the endpoints' request limit; the API token goes only into the Authorization header, never into
// a message or a log record. Failures of the exchange are the vault store's Sync errors.
//
// The caller holds the vault lock for the whole operation (the settings are read under it and the
// requests are awaited under it).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "core/result.hpp"
#include "vault/turso_api/endpoints.hpp"
#include "vault/turso_api/records.hpp"

namespace quorv::vault {
class VaultManager;
}

namespace quorv::vault::turso_api {

inline constexpr const char* kTarget = "quorv_lib::vault::turso_api";

// The account of the stored settings, trimmed; the group is "default" when not set.
struct Account {
    std::string org;
    std::string token;
    std::string group;
};

class PlatformClient {
  public:
    explicit PlatformClient(Endpoints endpoints = {}) : endpoints_(std::move(endpoints)) {}

    const Endpoints& endpoints() const noexcept { return endpoints_; }

    // Reads the account from the stored settings and creates the database `db_name`.
    boost::asio::awaitable<Result<TursoDatabase>> create_database(VaultManager& manager,
                                                                  std::string db_name) const;
    // Reads the account from the stored settings and answers a new access token for `db_name`.
    boost::asio::awaitable<Result<std::string>> create_database_token(VaultManager& manager,
                                                                      std::string db_name) const;

    // The blocking steps, for an account already read (run them on the blocking pool).
    Result<TursoDatabase> create_database_now(const Account& account, const std::string& db_name) const;
    Result<std::string> create_database_token_now(const Account& account, const std::string& db_name) const;

  private:
    Endpoints endpoints_;
};

// The account of `manager`'s stored settings: the settings read's own error, or
// "Turso organization not configured" / "Turso API token not configured" (organization first).
boost::asio::awaitable<Result<Account>> read_account(VaultManager& manager);

}  // namespace quorv::vault::turso_api

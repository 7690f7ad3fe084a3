// The entries of the user's Passbolt account, cached per account for five minutes, with one
// client run shared by concurrent requests; searched in memory, at most 500 answered.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "pwmanager/runner_output.hpp"
#include "runtime/semaphore.hpp"

namespace quorv::pwmanager {

using Listing = std::shared_ptr<const std::vector<PassboltEntry>>;

inline constexpr std::size_t kMaxListedEntries = 500;
inline constexpr std::chrono::seconds kListingLifetime{300};
inline constexpr std::string_view kPasswordManagersOff =
    "Password managers are turned off. Turn them on in Settings → Password managers.";

// The listings by account fingerprint, and the epoch that a settings change advances. One per
// process (`process_listing_cache`); tests make their own.
class ListingCache {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit ListingCache(Clock clock = {});

    std::uint64_t epoch() const;
    // A listing still fresh (at most 299 whole seconds old) and, when given, stored at or after `since`.
    Listing cached_listing(std::uint64_t fingerprint,
                           std::optional<std::chrono::steady_clock::time_point> since = std::nullopt) const;
    // Stores when `epoch_seen` is still the epoch; false (and nothing stored) otherwise.
    bool store_listing(std::uint64_t fingerprint, std::uint64_t epoch_seen, Listing listing);
    // Advances the epoch and drops every listing.
    void invalidate();
    // The account's one-permit lock that serialises its client runs.
    std::shared_ptr<runtime::Semaphore> listing_lock(std::uint64_t fingerprint);
    std::chrono::steady_clock::time_point now() const;

  private:
    struct Stored {
        Listing listing;
        std::chrono::steady_clock::time_point at;
    };
    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Stored> entries_;
    std::uint64_t epoch_ = 0;
    std::mutex locks_mutex_;
    std::map<std::uint64_t, std::shared_ptr<runtime::Semaphore>> locks_;
};

// The cache of this process, made on first use.
ListingCache& process_listing_cache();
// Drops every cached listing of this process (settings saved, vault locked, unlocked, reset, ...).
void invalidate_listing_cache();

// Where a listing comes from: the effective settings, their account fingerprint, and a fresh
// client run (run inside the caller's unlock scope).
struct ListingSource {
    std::function<boost::asio::awaitable<Result<std::shared_ptr<const PasswordManagerSettings>>>()>
        load_settings;
    std::function<std::uint64_t(const PasswordManagerSettings&)> fingerprint;
    std::function<boost::asio::awaitable<Result<std::vector<PassboltEntry>>>(
        std::shared_ptr<const PasswordManagerSettings>)>
        fetch;
};

// The entries matching `query` (trimmed; empty or none: all), at most 500, in name order: from the
// cache when fresh (always fresh after `refresh` was asked), else one shared client run.
boost::asio::awaitable<Result<std::vector<PassboltEntry>>> list_entries_cached(
    ListingCache& cache, ListingSource source, std::optional<std::string> query, bool refresh);

// The first 500 entries whose name, user name or address contains the trimmed query, ignoring case.
std::vector<PassboltEntry> filter_entries(const std::vector<PassboltEntry>& entries,
                                          const std::optional<std::string>& query);

}  // namespace quorv::pwmanager

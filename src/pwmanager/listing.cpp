#include "pwmanager/listing.hpp"

#include "logging/log.hpp"
#include "pwmanager/config_records.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::pwmanager {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "quorv_lib::pwmanager::listing";

// Gives the account's permit back however the request ends.
class HeldPermit {
  public:
    explicit HeldPermit(std::shared_ptr<runtime::Semaphore> lock) : lock_(std::move(lock)) {}
    HeldPermit(const HeldPermit&) = delete;
    HeldPermit& operator=(const HeldPermit&) = delete;
    ~HeldPermit() {
        if (lock_) lock_->release();
    }

  private:
    std::shared_ptr<runtime::Semaphore> lock_;
};

}  // namespace

ListingCache::ListingCache(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::chrono::steady_clock::time_point ListingCache::now() const {
    return clock_();
}

std::uint64_t ListingCache::epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

Listing ListingCache::cached_listing(std::uint64_t fingerprint,
                                     std::optional<std::chrono::steady_clock::time_point> since) const {
    const auto at_now = now();
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(fingerprint);
    if (it == entries_.end()) return nullptr;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(at_now - it->second.at);
    if (age >= kListingLifetime) return nullptr;
    if (since && it->second.at < *since) return nullptr;
    return it->second.listing;
}

bool ListingCache::store_listing(std::uint64_t fingerprint, std::uint64_t epoch_seen, Listing listing) {
    const auto at_now = now();
    std::lock_guard lock(mutex_);
    if (epoch_ != epoch_seen) return false;
    entries_[fingerprint] = Stored{std::move(listing), at_now};
    return true;
}

void ListingCache::invalidate() {
    std::lock_guard lock(mutex_);
    ++epoch_;
    entries_.clear();
}

std::shared_ptr<runtime::Semaphore> ListingCache::listing_lock(std::uint64_t fingerprint) {
    std::lock_guard lock(locks_mutex_);
    auto& slot = locks_[fingerprint];
    if (!slot) slot = std::make_shared<runtime::Semaphore>(1);
    return slot;
}

ListingCache& process_listing_cache() {
    static ListingCache cache;
    return cache;
}

void invalidate_listing_cache() {
    process_listing_cache().invalidate();
}

std::vector<PassboltEntry> filter_entries(const std::vector<PassboltEntry>& entries,
                                          const std::optional<std::string>& query) {
    std::vector<PassboltEntry> out;
    const std::string_view trimmed = query ? text::trim_white_space(*query) : std::string_view();
    if (trimmed.empty()) {
        const std::size_t n = std::min(entries.size(), kMaxListedEntries);
        out.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n));
        return out;
    }
    const std::string needle = text::lower_case(trimmed);
    const auto has = [&](const std::optional<std::string>& field) {
        return field && text::lower_case(*field).find(needle) != std::string::npos;
    };
    for (const PassboltEntry& e : entries) {
        if (out.size() == kMaxListedEntries) break;
        if (text::lower_case(e.name).find(needle) != std::string::npos || has(e.username) || has(e.uri))
            out.push_back(e);
    }
    return out;
}

asio::awaitable<Result<std::vector<PassboltEntry>>> list_entries_cached(ListingCache& cache,
                                                                        ListingSource source,
                                                                        std::optional<std::string> query,
                                                                        bool refresh) {
    const std::uint64_t epoch_seen = cache.epoch();
    auto loading = source.load_settings();
    Result<std::shared_ptr<const PasswordManagerSettings>> loaded = co_await std::move(loading);
    if (!loaded) co_return loaded.error();
    std::shared_ptr<const PasswordManagerSettings> settings = std::move(*loaded);
    if (!settings->config.enabled) co_return make_error(Errc::unavailable, std::string(kPasswordManagersOff));

    const std::uint64_t fingerprint = source.fingerprint(*settings);
    const auto asked_at = cache.now();

    Listing listing = refresh ? nullptr : cache.cached_listing(fingerprint);
    if (!listing) {
        std::shared_ptr<runtime::Semaphore> lock = cache.listing_lock(fingerprint);
        co_await lock->acquire();
        HeldPermit held(lock);
        listing = cache.cached_listing(fingerprint, refresh ? std::optional(asked_at) : std::nullopt);
        if (!listing) {
            auto fetching = source.fetch(settings);
            Result<std::vector<PassboltEntry>> fetched = co_await std::move(fetching);
            if (!fetched) co_return fetched.error();
            listing = std::make_shared<const std::vector<PassboltEntry>>(std::move(*fetched));
            if (!cache.store_listing(fingerprint, epoch_seen, listing))
                QLOG_INFO(kLogTarget, "pwmanager: a listing finished after the settings changed; not cached");
        }
    }
    co_return filter_entries(*listing, query);
}

}  // namespace quorv::pwmanager

// The plug-in marketplace's network and disk work: fetching a registry feed, and installing one
// entry's archive (download with a size cap, SHA-256 check, unpacking into a staging folder beside
// the plug-in folders, then the move into place) or removing an installed plug-in's folder. One
// HTTP client per marketplace object, made on first use and shared by the fetch and the downloads.
// A feed over plain http is read only from this computer: the archives' digests come over the same
// channel, so anyone on the path could otherwise choose the "checked" archive.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/document_fetch.hpp"
#include "plugin/feed.hpp"
#include "plugin/records.hpp"

namespace quorv::plugin {

// A feed is read whole into memory; a longer one is refused.
inline constexpr std::size_t kMaxFeedBytes = 16 * 1024 * 1024;
// A plug-in archive may be this long at most (exactly this long is accepted).
inline constexpr std::size_t kMaxPluginArchiveBytes = 16 * 1024 * 1024;
// Every fetch and download ends within this time (connection, request and the whole body).
inline constexpr std::chrono::seconds kMarketplaceRequestLimit{60};

struct MarketplaceOptions {
    // The registry address in force at start and restored by a reset.
    std::string default_url;
    // Certificates trusted in addition to the system's roots (tests: a throwaway CA).
    std::optional<std::filesystem::path> extra_ca_file;
};

// Whether `url` starts with "https://" or "http://" (exactly, with case; nothing else is tested).
bool is_http_url(std::string_view url) noexcept;
// An id is a non-empty text without ".", "/", "\" or NUL ("Invalid plugin id '…'").
Status validate_plugin_id(std::string_view id);
// The staging folder of `id` in `plugins_dir`: ".<id>.installing".
std::filesystem::path staging_folder(const std::filesystem::path& plugins_dir, std::string_view id);
// The folder an install moves the earlier one of `id` to while it puts the new one in: ".<id>.old".
std::filesystem::path replaced_folder(const std::filesystem::path& plugins_dir, std::string_view id);
// Removes the folder of `id`; nothing there (and only that) is success. Blocking.
Status uninstall_plugin_files(const std::filesystem::path& plugins_dir, std::string_view id);
// Puts the staging folder of `id` in place of its folder: the earlier folder is moved aside, the
// staging folder renamed in, the earlier one removed. When the rename fails the earlier folder is
// put back and the staging folder removed. Blocking.
Status commit_staged_plugin(const std::filesystem::path& plugins_dir, std::string_view id);

class Marketplace {
  public:
    explicit Marketplace(MarketplaceOptions options);

    const std::string& default_url() const noexcept { return options_.default_url; }

    // The feed's entries in order. Blocking: run it on the blocking pool.
    // `abandon`, once true, gives the request up.
    Result<std::vector<MarketplaceEntry>> fetch(const std::string& url,
                                                const std::atomic<bool>* abandon = nullptr) const;

    // Downloads and checks the entry's archive and unpacks it into the entry's staging folder in
    // `plugins_dir`, then reads the staged plugin.toml, whose id must be the entry's. Nothing is
    // written before the digest matched, nothing outside the staging folder at all; a failure
    // leaves no staging folder. Blocking.
    Result<PluginManifest> stage_plugin(const std::filesystem::path& plugins_dir,
                                        const MarketplaceEntry& entry) const;

    // `stage_plugin`, then `commit_staged_plugin` (replacing an earlier install). Blocking.
    Status install_plugin(const std::filesystem::path& plugins_dir, const MarketplaceEntry& entry) const;

  private:
    Result<const net::HttpClient*> client() const;

    MarketplaceOptions options_;
    net::LazyHttpClient client_;
};

}  // namespace quorv::plugin

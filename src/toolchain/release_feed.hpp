// The OpenTofu release feed: where the latest release is asked for and the release files lie,
// and the readings of what it serves (asset names, the SHA256SUMS list, the archive). Requests go
// through one HTTP client per feed, on the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/document_fetch.hpp"
#include "net/http_client.hpp"

namespace quorv::toolchain {

// Each request to the feed's API, and each checksum list, ends within this time.
inline constexpr std::chrono::seconds kFeedRequestLimit{30};
// A release archive download ends within this time.
inline constexpr std::chrono::minutes kArchiveRequestLimit{10};
inline constexpr std::size_t kMaxApiAnswerBytes = 1024 * 1024;
inline constexpr std::size_t kMaxSumsBytes = 1024 * 1024;
inline constexpr std::size_t kMaxArchiveBytes = 256 * 1024 * 1024;

struct FeedOptions {
    // The API host's base: "<api>/repos/opentofu/opentofu/releases/latest" names the latest release.
    std::string api_base;
    // The release files of version V lie at "<downloads>/v<V>/<file name>".
    std::string download_base;
    // "Quorv (<address of the product's source repository>)".
    std::string user_agent;
    // Certificates trusted in addition to the system's roots (tests: a throwaway CA).
    std::optional<std::filesystem::path> extra_ca_file;
};

// The addresses this build uses (build settings).
FeedOptions built_in_feed();

// "tofu_<version>_<os>_<arch>.<zip|tar.gz>" for the platform names "windows", "linux", "macos" and
// "x86_64", "aarch64", "x86", "arm"; none for any other.
std::optional<std::string> release_asset_name(std::string_view version, std::string_view os,
                                              std::string_view arch);
// The running platform's names ("linux", "x86_64").
std::string_view platform_os() noexcept;
std::string_view platform_arch() noexcept;

// The digest listed for `file` (first word of the first line whose second word, leading "*"
// removed, is `file`), in lower case.
std::optional<std::string> find_checksum(std::string_view sums, std::string_view file);

// The bytes of the executable "tofu" from a release archive (zip: a member named exactly so;
// gzip tar: a path that is it or ends in "/tofu").
Result<std::string> unpack_tofu_archive(std::string_view archive, bool is_zip);

// The feed's requests. Blocking: run them on the blocking pool.
class ReleaseFeed {
  public:
    explicit ReleaseFeed(FeedOptions options);
    ReleaseFeed(const ReleaseFeed&) = delete;
    ReleaseFeed& operator=(const ReleaseFeed&) = delete;

    const FeedOptions& options() const noexcept { return options_; }

    // The latest release's version, its leading "v" characters removed.
    Result<std::string> latest_version() const;
    // The archive `asset` of `version`.
    Result<std::string> download_asset(std::string_view version, std::string_view asset) const;
    // The text of "tofu_<version>_SHA256SUMS".
    Result<std::string> download_sums(std::string_view version) const;

  private:
    Result<const net::HttpClient*> client() const;

    FeedOptions options_;
    net::LazyHttpClient client_;
};

}  // namespace quorv::toolchain

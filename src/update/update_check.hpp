// The update check: reads the release feed's description of the latest release over HTTPS
// and tells whether it names a version newer than the running one. Downloads nothing else.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::update {

inline constexpr std::string_view kRunningVersion = QUORV_VERSION;
inline constexpr std::string_view kArchitecture = "x86_64";
inline constexpr std::string_view kReleasesUrl = "https://github.com/quorv/quorv/releases";
inline constexpr std::string_view kFeedUrl =
    "https://github.com/quorv/quorv/releases/latest/download/latest.json";

struct UpdateInfo {
    std::string version;
    std::string url;
    std::optional<std::string> notes;
    bool operator==(const UpdateInfo&) const = default;
};

// A semantic version: major.minor.patch, optional pre-release and build parts.
struct SemVer {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::string pre, build;
    std::string text() const;
};
// Reads a version; white space around it and leading "v"s are ignored.
std::optional<SemVer> parse_version(std::string_view text);
// Semantic-version precedence, the build part breaking the last tie. <0, 0, >0.
int compare_versions(const SemVer& a, const SemVer& b);

// The update named by `feed_text` when it is newer than `current`; none when it is not, or
// when a text cannot be read.
std::optional<UpdateInfo> build_update_info(std::string_view current, std::string_view feed_text,
                                            std::string_view arch,
                                            std::string_view releases_url = kReleasesUrl);

// The most of the release feed's description that is read; a longer one is refused.
inline constexpr std::size_t kMaxFeedBytes = std::size_t{1} << 20;

struct UpdateCheckOptions {
    std::string feed_url{kFeedUrl};
    std::string releases_url{kReleasesUrl};
    std::string current_version{kRunningVersion};
    std::chrono::milliseconds timeout{20'000};
    // Certificates trusted besides the system's (tests).
    std::optional<std::filesystem::path> extra_ca_file;
};

// Blocking: run it off the runtime's workers. Fails with the HTTP client's sentence when the
// feed cannot be fetched (or answers 400 to 599), and with "The update feed {url} is larger than
// 1 MiB." past kMaxFeedBytes (the rest is counted, never held); a feed naming no newer version
// gives none.
Result<std::optional<UpdateInfo>> check_for_update(const UpdateCheckOptions& options);

// The reply of the update check command: the UpdateInfo record, or null.
std::string to_json(const std::optional<UpdateInfo>& info);

}  // namespace quorv::update

// Installing an OpenTofu release: the one routine every caller uses (the toolchain's install, the
// OpenTofu area's install and its runs that find no executable). The archive is downloaded and
// checked against the release's SHA256SUMS in memory; only the executable is written, to a
// temporary file in the version's folder that is flushed, made 0755 and renamed into place, so a
// "tofu" that exists is whole. Installs of one version wait for each other.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "runtime/async_mutex.hpp"
#include "toolchain/release_feed.hpp"

namespace quorv::toolchain {

// One lock per version, made on first use and kept.
class InstallLocks {
  public:
    std::shared_ptr<runtime::AsyncMutex> for_version(const std::string& version);

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<runtime::AsyncMutex>> locks_;
};

// Takes each progress line of an install.
using ProgressReport = std::function<void(std::string line)>;

// Installs `version` (leading "v" removed), or the latest release when none is given, into
// `data_dir`'s tools folder; the installed version. Every failure is one sentence, and nothing is
// reported for it (the caller does).
boost::asio::awaitable<Result<std::string>> install_tofu_version(const ReleaseFeed& feed, InstallLocks& locks,
                                                                 std::filesystem::path data_dir,
                                                                 std::optional<std::string> version,
                                                                 ProgressReport report);

// Writes `bytes` as `target` through a temporary file beside it: flushed, mode 0755, renamed over
// any file there. A failure leaves no temporary file and `target` as it was.
Status write_executable(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quorv::toolchain

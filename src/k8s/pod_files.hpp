// Files inside a pod's container, through commands run there (pod_exec.hpp): finding its log files
// (a fixed sh script: files its processes hold open, then log-like names in the usual log folders)
// and following chosen files with tail -F, or, in an image without tail, showing each once with cat
// (its last lines), or saying that neither program is there. The follow sends what tail writes as
// it comes, one message per read of at most 16384 bytes; every stream ends with a notice.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "k8s/api_client.hpp"
#include "k8s/file_text.hpp"
#include "k8s/pod_exec.hpp"
#include "records/container_log_records.hpp"

namespace quorv::k8s {

inline constexpr std::string_view kNoShell =
    "This image has no shell, so Quorv cannot list its files. Type the file's path instead.";
inline constexpr std::string_view kTailEnded = "The container's tail ended; the file is no longer followed.";
inline constexpr std::string_view kNoTail =
    "This image has no tail, so this is the file as it is now, not followed. Read it again to refresh.";
inline constexpr std::string_view kNeitherTailNorCat =
    "This image has neither tail nor cat, and Kubernetes has no file copy of its own, so its files cannot be "
    "read from here.";

// Runs the scan script in the container (30 s) and answers at most 200 rows. Failure: the exec's
// text, "No answer within 30 seconds", or the no-shell sentence.
boost::asio::awaitable<Result<std::vector<records::LogFileEntry>>> pod_log_files(
    const ApiClient& client, std::string ns, std::string pod, std::optional<std::string> container);

// Where a file stream's messages go.
class PodFileSink {
  public:
    virtual ~PodFileSink() = default;
    // Returns once the page can take more.
    virtual boost::asio::awaitable<void> wait_open() = 0;
    // False once the page's channel is gone.
    virtual bool send(std::string_view text) = 0;
};

struct PodFileInput {
    std::string ns;
    std::string pod;
    std::optional<std::string> container;
    std::vector<std::string> paths;  // checked: 1 to 8, absolute, distinct
    std::uint32_t lines = kDefaultFileLines;
};

// The probe, then the follow or the show-once path; returns once the stream has ended.
boost::asio::awaitable<void> follow_pod_files(std::shared_ptr<const ApiClient> client, PodFileInput input,
                                              PodFileSink& sink);

}  // namespace quorv::k8s

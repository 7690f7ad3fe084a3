// An OpenTofu run on this machine: resolve the project's executable (installing a pinned version
// that is missing, its progress as "system" lines), start it in the project folder on the
// toolchain's runner with TF_IN_AUTOMATION=1, TF_INPUT=0 and the run's environment, relay both
// output streams line by line, and close with one line marked done. Every way a run ends sends
// exactly one done line, and it comes after every output line (both relays have reached the end of
// their pipes). Bytes that are not UTF-8 are relayed with U+FFFD and reading goes on, so a tool
// never blocks on a full pipe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/event.hpp"
#include "tofu/cli/quoting.hpp"
#include "toolchain/release_feed.hpp"
#include "toolchain/tofu_install.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::tofu {

inline constexpr std::string_view kNotInstalledLine =
    "OpenTofu is not installed. Install it from the OpenTofu tab.";

struct RunParams {
    std::string run_id;
    std::filesystem::path folder;
    std::vector<std::string> args;
    EnvPairs env;
};

// What a local run needs of the toolchain; the caller keeps the environment and the locks alive
// for the run.
struct LocalTools {
    std::filesystem::path data_dir;
    const toolchain::ToolEnvironment* env = nullptr;
    std::shared_ptr<const toolchain::ReleaseFeed> feed;
    toolchain::InstallLocks* locks = nullptr;
};

// Sends one line of the run on its event (a failed send is ignored).
void send_run_line(const records::EventSink& sink, const std::string& run_id, std::string stream,
                   std::string line, bool done = false, std::optional<std::int32_t> exit_code = std::nullopt);

// The tool's exit code, or the failure that ended the run (already sent as its done line).
boost::asio::awaitable<Result<int>> run_tofu(LocalTools tools, RunParams params, records::EventSink sink);

}  // namespace quorv::tofu

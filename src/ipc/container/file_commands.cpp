#include "ipc/container/file_commands.hpp"

#include <cstdint>
#include <utility>

#include "container/container_exec.hpp"
#include "container/log_files.hpp"

namespace quorv::ipc::container_cmd {

namespace {
constexpr std::uint64_t kScanLimitSeconds = 30;
}  // namespace

Task<std::vector<records::LogFileEntry>> ctr_log_files(state::AppState& state, LogFilesArgs& args) {
    QUORV_CO_TRY(auto engine, co_await find_engine(state, args.key));
    std::vector<std::string> command{"sh", "-c", std::string(container::kLogFileScanScript)};
    auto scan = co_await until_closed(
        *engine,
        container::run_in_container(*engine->client, args.id, std::move(command), kScanLimitSeconds));
    if (!scan.ok()) {
        const Error& failed = scan.error();
        co_return make_error(failed.kind, container::log_file_scan_refusal(failed.message));
    }
    co_return container::read_log_file_scan(scan->output, scan->exit_code);
}

}  // namespace quorv::ipc::container_cmd

#include "records/job_events.hpp"

#include <algorithm>

namespace quorv::records {

double transfer_percent(std::uint64_t transferred, std::uint64_t total) noexcept {
    if (total == 0) return 100.0;
    return std::min(100.0, static_cast<double>(transferred) / static_cast<double>(total) * 100.0);
}

TransferProgress make_transfer_progress(std::string id, std::string filename, std::uint64_t transferred,
                                        std::uint64_t total) {
    return TransferProgress{std::move(id), std::move(filename), transferred, total,
                            transfer_percent(transferred, total)};
}

}  // namespace quorv::records

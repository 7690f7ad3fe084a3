// Logging for fuzz targets built without the logging library: no level is ever admitted, so
// nothing is formatted or written.
#include "logging/log.hpp"

namespace quorv::logging::detail {

std::atomic<int> max_level_hint{0};

bool enabled_slow(Level, std::string_view) noexcept {
    return false;
}

void dispatch(const Event&) {}

}  // namespace quorv::logging::detail

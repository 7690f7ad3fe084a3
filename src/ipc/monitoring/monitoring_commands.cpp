#include "ipc/monitoring/commands.hpp"

namespace quorv::ipc::monitoring_cmd {}  // namespace quorv::ipc::monitoring_cmd

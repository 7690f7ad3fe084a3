#include "ipc/k8s/commands.hpp"

#include "k8s/k8s.hpp"

namespace quorv::ipc::k8s_cmd {}  // namespace quorv::ipc::k8s_cmd

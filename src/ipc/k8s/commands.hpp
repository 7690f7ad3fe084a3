// The k8s commands: one body per command, taking its argument record and answering its reply.
#pragma once

#include <string>

#include "core/result.hpp"

namespace quorv::ipc::k8s_cmd {

// The body of a command named in ipc/catalog.hpp, e.g. (entries.hpp lists it):
//   Result<std::string> k8s_greeting(const GreetingArgs& args);

}  // namespace quorv::ipc::k8s_cmd

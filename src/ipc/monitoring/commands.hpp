// The monitoring commands: one body per command, taking its argument record and answering its reply.
#pragma once

#include <string>

#include "core/result.hpp"

namespace quorv::ipc::monitoring_cmd {

// The body of a command named in ipc/catalog.hpp, e.g. (entries.hpp lists it):
//   Result<std::string> monitoring_greeting(const GreetingArgs& args);

}  // namespace quorv::ipc::monitoring_cmd

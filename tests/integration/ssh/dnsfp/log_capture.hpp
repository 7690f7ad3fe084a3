// The log lines of a test process, kept in memory.
#pragma once

#include <string>

namespace quorv::ssh::dnsfp::test {

void install_log_capture();
// Every line written since the last call, then forgotten.
std::string take_log();

}  // namespace quorv::ssh::dnsfp::test

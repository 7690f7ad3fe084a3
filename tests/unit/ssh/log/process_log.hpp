// The application log of the test process: a real log file with every level admitted, installed
// once as the process-wide subscriber, so records from any thread can be checked.
#pragma once

#include <filesystem>
#include <string>

namespace quorv::ssh::log::logtest {

// The file the application log of this process is written to (installed on first use).
const std::filesystem::path& process_log_file();
// What the application log holds so far.
std::string process_log_text();

}  // namespace quorv::ssh::log::logtest

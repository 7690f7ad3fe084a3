// A backup file: the dump is written into a new file beside the target, which takes the target's
// place only once the dump is complete. When the dump fails or is stopped, the new file is
// removed, so an earlier file of the target's name survives unchanged.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/dump/output.hpp"
#include "db/jobs/job.hpp"

namespace quorv::db {

using DumpInto = std::function<boost::asio::awaitable<Result<JobSummary>>(DumpOutput&)>;

// Creates the new file (named after `path` and `unique`), awaits `dump` into it and commits it.
// Errors of the file name `path`: "Could not write {path}: {error}"; the dump's pass unchanged.
boost::asio::awaitable<Result<JobSummary>> back_up_to_file(std::string path, std::string_view unique,
                                                           DumpInto dump);

}  // namespace quorv::db

/*
 * Ends the new file in one of two ways: a failed dump discards it and returns its own error, a
 * finished one commits it, and a failing commit is returned instead of the summary.
 */
#include "db/dump/backup.hpp"

#include <memory>
#include <utility>

namespace quorv::db {

boost::asio::awaitable<Result<JobSummary>> back_up_to_file(std::string path, std::string_view unique,
                                                           DumpInto dump) {
    QUORV_CO_TRY(std::unique_ptr<ReplacingFile> file, ReplacingFile::create(std::move(path), unique));
    Result<JobSummary> summary = co_await dump(*file);
    if (!summary) {
        file->discard();
        co_return summary;
    }
    QUORV_CO_CHECK(file->commit());
    co_return summary;
}

}  // namespace quorv::db

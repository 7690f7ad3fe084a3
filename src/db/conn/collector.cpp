/*
 * Keeps the results of successive runs in one list. Rows, counts and truncation go to its last
 * element, while start_run marks where the current run begins, so that end_run and drop_run touch
 * nothing before that index. Statement text and time are filled in by end_run.
 */
#include "db/conn/collector.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quorv::db {

void ResultCollector::begin(std::vector<ResultColumn> columns) {
    QueryResult result;
    result.columns = std::move(columns);
    results_.push_back(std::move(result));
}

std::vector<ResultColumn>& ResultCollector::columns() {
    // There must be a result already: back() on an empty list is undefined, and unlike its
    // neighbours this method does not check.
    return results_.back().columns;
}

std::size_t ResultCollector::room() const {
    if (results_.empty()) return 0;
    const auto stored = static_cast<std::uint64_t>(results_.back().rows.size());
    // Comparing first keeps the unsigned subtraction from wrapping. With a cap of 1000 and 990
    // rows stored, 10 are left.
    const std::uint64_t left = stored >= max_rows_ ? 0 : max_rows_ - stored;
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, std::numeric_limits<std::size_t>::max()));
}

boost::asio::awaitable<void> ResultCollector::rows(std::vector<Row> batch) {
    if (results_.empty()) co_return;
    auto& result = results_.back();
    // With room for 10, a batch of 25 keeps its first 10 rows and marks the result truncated.
    const std::size_t keep = std::min(batch.size(), room());
    if (keep < batch.size()) result.truncated = true;
    result.rows.insert(result.rows.end(), std::make_move_iterator(batch.begin()),
                       std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(keep)));
    co_return;
}

void ResultCollector::skipped(std::uint64_t count) {
    if (count > 0 && !results_.empty()) results_.back().truncated = true;
}

void ResultCollector::affected(std::uint64_t n) {
    if (results_.empty()) return;
    auto& count = results_.back().rowsAffected;
    count = count.value_or(0) + n;
}

void ResultCollector::set_affected(std::optional<std::uint64_t> n) {
    if (!results_.empty()) results_.back().rowsAffected = n;
}

void ResultCollector::start_run(std::string_view sql) {
    sql_ = std::string(sql);
    run_start_ = results_.size();
}

std::size_t ResultCollector::run_results() const {
    return results_.size() - run_start_;
}

void ResultCollector::end_run(std::uint64_t elapsed_ms) {
    for (std::size_t i = run_start_; i < results_.size(); ++i) {
        results_[i].statement = sql_;
        results_[i].elapsedMs = elapsed_ms;
    }
}

void ResultCollector::drop_run() {
    // Works after end_run too, since run_start_ stays until the next start_run; run_within relies
    // on this.
    results_.erase(results_.begin() + static_cast<std::ptrdiff_t>(run_start_), results_.end());
}

}  // namespace quorv::db

// ResultCollector: the store that keeps what runs return as result records, under the row cap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/conn/result_store.hpp"

namespace quorv::db {

// A store that holds each result as a QueryResult in memory, for callers that want records rather
// than reply text.
class ResultCollector final : public ResultStore {
  public:
    explicit ResultCollector(std::uint64_t max_rows) : max_rows_(max_rows) {}

    void begin(std::vector<ResultColumn> columns) override;
    std::vector<ResultColumn>& columns() override;
    std::size_t room() const override;
    boost::asio::awaitable<void> rows(std::vector<Row> batch) override;
    void skipped(std::uint64_t count) override;
    void affected(std::uint64_t n) override;
    void set_affected(std::optional<std::uint64_t> n) override;
    void start_run(std::string_view sql) override;
    std::size_t run_results() const override;
    void end_run(std::uint64_t elapsed_ms) override;
    void drop_run() override;

    // A mutable reference, so that the runner can move the whole list or its first result out
    // instead of copying the rows.
    std::vector<QueryResult>& results() { return results_; }

  private:
    std::uint64_t max_rows_;
    std::vector<QueryResult> results_;
    // The current run's statement, copied so that it outlives the caller's view until end_run.
    std::string sql_;
    // Index in results_ of the current run's first result; equal to the list's size while the run
    // has none.
    std::size_t run_start_ = 0;
};

}  // namespace quorv::db

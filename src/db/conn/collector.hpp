// ResultCollector: the sink that keeps what a run returns, under the row cap.
#pragma once

#include <cstdint>
#include <vector>

#include "db/conn/sql_conn.hpp"

namespace quorv::db {

class ResultCollector final : public ResultSink {
  public:
    explicit ResultCollector(std::uint64_t max_rows) : max_rows_(max_rows) {}

    void begin(std::vector<ResultColumn> columns) override;
    std::vector<ResultColumn>& columns() override;
    std::size_t room() const override;
    boost::asio::awaitable<void> rows(std::vector<Row> batch) override;
    void skipped(std::uint64_t count) override;
    void affected(std::uint64_t n) override;
    void set_affected(std::optional<std::uint64_t> n) override;

    std::vector<QueryResult>& results() { return results_; }

  private:
    std::uint64_t max_rows_;
    std::vector<QueryResult> results_;
};

}  // namespace quorv::db

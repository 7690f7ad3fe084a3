// The sink of the row-streaming benchmarks: counts the rows and bytes a driver converts, keeps
// nothing, and never stops the driver at a cap.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/conn/sql_conn.hpp"

namespace quorv::db_bench {

class CountingSink final : public db::ResultSink {
  public:
    void begin(std::vector<db::ResultColumn> columns) override { columns_ = std::move(columns); }
    std::vector<db::ResultColumn>& columns() override { return columns_; }
    std::size_t room() const override { return static_cast<std::size_t>(-1); }
    boost::asio::awaitable<void> rows(std::vector<db::Row> batch) override {
        for (const auto& row : batch)
            for (const auto& cell : row) bytes += cell ? cell->size() : 0;
        count += batch.size();
        co_return;
    }
    void skipped(std::uint64_t) override {}
    void affected(std::uint64_t) override {}
    void set_affected(std::optional<std::uint64_t>) override {}

    std::uint64_t count = 0;
    std::uint64_t bytes = 0;

  private:
    std::vector<db::ResultColumn> columns_;
};

}  // namespace quorv::db_bench

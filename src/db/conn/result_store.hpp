// ResultStore: the sink that keeps what the statement runner's runs return, one run after the
// other. ResultCollector keeps result records; ReplyWriter writes them straight into the execute
// reply's JSON text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/conn/sql_conn.hpp"

namespace quorv::db {

class ResultStore : public ResultSink {
  public:
    // A run of `sql` begins: the results begun from now on are its own.
    virtual void start_run(std::string_view sql) = 0;
    // How many results the current run has begun.
    virtual std::size_t run_results() const = 0;
    // The current run ended well after `elapsed_ms`: every result of it carries that time.
    virtual void end_run(std::uint64_t elapsed_ms) = 0;
    // The current run failed: none of its results is kept.
    virtual void drop_run() = 0;
};

}  // namespace quorv::db

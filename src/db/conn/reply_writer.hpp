// ReplyWriter: the execute reply's JSON text, written as the rows arrive. Each row is converted
// once, into the reply itself, so a result costs its text and one batch of rows, never a second
// copy of the whole result. Past the row cap or the byte cap a result keeps no more rows and is
// truncated; the reply then stays under the page's one-message limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/conn/result_store.hpp"
#include "db/replies.hpp"

namespace quorv::db {

// What the rows of one execute reply may take together, below the 16 MiB a message to the page
// may hold: the rest of the reply (columns, counts, the error) fits in what is left.
inline constexpr std::size_t kExecuteReplyBytes = 15u << 20;
// The most rows a result of the execute command keeps, whatever row cap the page asks for.
inline constexpr std::uint64_t kMaxExecuteRows = 1'000'000;

class ReplyWriter final : public ResultStore {
  public:
    ReplyWriter(std::uint64_t max_rows, std::size_t max_bytes = kExecuteReplyBytes);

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

    // The reply {"status":"done","results":[…],"error":…} of every run ended so far, in the members'
    // own order within each result after its rows; the writer is spent.
    std::string finish(const std::optional<StatementError>& error);

  private:
    // Writes the open result's members that follow its rows.
    void close_result();

    std::uint64_t max_rows_;
    std::size_t max_bytes_;
    std::string text_;
    bool full_ = false;  // the byte cap was reached: no result keeps another row
    std::size_t results_ = 0;
    bool run_full_ = false;

    // The open result.
    bool open_ = false;
    std::vector<ResultColumn> columns_;
    std::uint64_t stored_ = 0;
    bool truncated_ = false;
    std::optional<std::uint64_t> affected_;

    // The current run: where its text began, its statement, and where each of its results leaves
    // room for the time taken.
    std::string sql_;
    std::size_t run_text_ = 0;
    std::size_t run_first_result_ = 0;
    std::vector<std::size_t> elapsed_at_;
};

}  // namespace quorv::db

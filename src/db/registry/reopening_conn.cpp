#include "db/registry/reopening_conn.hpp"

#include <utility>
#include <vector>

#include "db/sql_risk.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

// Passes everything on to the command's sink, except that it holds back the start of the result
// until something else comes: a run that ends before anything came can be made again on the
// command's sink without leaving an empty result in it.
class HeldBackSink final : public ResultSink {
  public:
    // A plain read may be stopped at its cap, and cells keep their bytes, as the command's own sink says.
    explicit HeldBackSink(ResultSink& sink) : sink_(sink) { follow_settings(sink); }

    void begin(std::vector<ResultColumn> columns) override {
        pending_ = std::move(columns);
        has_pending_ = true;
    }
    std::vector<ResultColumn>& columns() override { return passed().columns(); }
    std::size_t room() const override {
        if (has_pending_) return const_cast<HeldBackSink*>(this)->passed().room();
        return sink_.room();
    }
    asio::awaitable<void> rows(std::vector<Row> batch) override { return passed().rows(std::move(batch)); }
    void skipped(std::uint64_t count) override { passed().skipped(count); }
    void affected(std::uint64_t n) override { passed().affected(n); }
    void set_affected(std::optional<std::uint64_t> n) override { passed().set_affected(n); }
    // Bytes that came are no result yet: the start stays held back.
    void received() override { sink_.received(); }

    // True while nothing but the start of a result has come.
    bool untouched() const { return !touched_; }
    // Gives the held-back start to the command's sink.
    void release() {
        if (has_pending_) passed();
    }

  private:
    ResultSink& passed() {
        touched_ = true;
        if (has_pending_) {
            has_pending_ = false;
            sink_.begin(std::move(pending_));
        }
        return sink_;
    }

    ResultSink& sink_;
    std::vector<ResultColumn> pending_;
    bool has_pending_ = false;
    bool touched_ = false;
};

}  // namespace

bool may_send_again(Engine engine, StartFailure failure, std::string_view sql) {
    switch (failure) {
        case StartFailure::unsent:
            return true;
        case StartFailure::ended: {
            const Risk risk = classify_sql_batch(engine, sql);
            return is_read(risk) || std::holds_alternative<risk::Session>(risk);
        }
        case StartFailure::none:
            break;
    }
    return false;
}

asio::awaitable<Result<void>> ReopeningConn::run(std::string_view sql, ResultSink& sink) {
    const bool first = std::exchange(first_of_command_, false);
    if (!first || !reopen_) co_return co_await conn_->run(sql, sink);
    HeldBackSink held(sink);
    Result<void> ran = co_await conn_->run(sql, held);
    if (ran || !held.untouched() || !may_send_again(engine_, conn_->failed_before_start(), sql)) {
        held.release();
        co_return ran;
    }
    // The server had ended the session (a restart, an administrator) before it began the
    // statement: once more on a fresh connection. When none can be opened, the first error stands.
    Result<std::unique_ptr<SqlConn>> fresh = co_await reopen_();
    if (!fresh) {
        held.release();
        co_return ran;
    }
    // The ended one is closed, not handed to the next session.
    conn_->discard();
    conn_ = std::move(*fresh);
    co_return co_await conn_->run(sql, sink);
}

}  // namespace quorv::db

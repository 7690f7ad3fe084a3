/*
 * Runs SQL batches over one TDS connection and feeds the reply, token by token, to a ResultSink.
 * run() calls exchange(), which sends the batch and reads its whole reply, since leftover tokens
 * would be taken for the answer to the next batch. stop_statement() runs while an exchange is
 * waiting and talks to it through in_exchange_ and attention_sent_. usable_ turns false when a run
 * or login ends with the two sides possibly out of step, and run() then refuses further work.
 */
#include "db/mssql/conn.hpp"

#include <charconv>

namespace quorv::db::mssql {

namespace asio = boost::asio;

namespace {

// Rows handed to the sink at a time.
constexpr std::size_t kRowBatch = 256;

// Sets the flag to false unless disarmed: a run dropped at a co_await leaves the connection unusable.
class CutOffGuard {
  public:
    explicit CutOffGuard(bool& usable) : usable_(usable) {}
    ~CutOffGuard() {
        if (armed_) usable_ = false;
    }
    // A copy would stay armed after the original was disarmed and would still clear the flag.
    CutOffGuard(const CutOffGuard&) = delete;
    CutOffGuard& operator=(const CutOffGuard&) = delete;
    void disarm() { armed_ = false; }

  private:
    bool& usable_;
    bool armed_ = true;
};

std::vector<ResultColumn> result_columns(const std::vector<ColumnMeta>& columns) {
    std::vector<ResultColumn> out;
    out.reserve(columns.size());
    for (const ColumnMeta& c : columns) out.push_back({c.name, std::string(type_name(c.type.code))});
    return out;
}

}  // namespace

// reply_ refers to the object that transport_ owns, so transport_ has to be initialised before it.
MssqlConn::MssqlConn(std::unique_ptr<Transport> transport)
    : transport_(std::move(transport)), reply_(*transport_) {}

void MssqlConn::follow(const EnvChangeToken& change) {
    if (change.kind == env::packet_size) {
        std::size_t size = 0;
        const auto* end = change.text.data() + change.text.size();
        // The size arrives as decimal text and must be digits to its end: "4096" is taken, while
        // "4096x", "256" and an empty text change nothing.
        if (std::from_chars(change.text.data(), end, size).ptr == end && size >= 512 && size <= 32767)
            transport_->set_packet_size(size);
    } else if (change.kind == env::begin_transaction && change.bytes.size() == 8) {
        // The 8 bytes identify the open transaction; exchange() puts the number into each later
        // batch until a commit, rollback or end sets it back to 0.
        ByteReader r(change.bytes);
        transaction_ = r.u64le();
    } else if (change.kind == env::commit_transaction || change.kind == env::rollback_transaction ||
               change.kind == env::transaction_ended) {
        transaction_ = 0;
    }
}

asio::awaitable<Status> MssqlConn::read_login_reply() {
    CutOffGuard guard(usable_);
    reply_.begin();
    std::optional<std::string> error;
    bool acknowledged = false;
    while (true) {
        auto token = co_await reply_.next(false);
        if (!token) co_return token.error();
        if (!token->has_value()) break;
        if (auto* m = std::get_if<MessageToken>(&**token); m != nullptr && m->error && !error)
            error = m->text;
        if (std::holds_alternative<LoginAckToken>(**token)) acknowledged = true;
        if (auto* e = std::get_if<EnvChangeToken>(&**token)) follow(*e);
    }
    // An error message alone does not fail the login; the missing acknowledgement does, and the
    // first error then supplies the sentence. The guard is still armed here, so a refused
    // connection stays unusable.
    if (!acknowledged) co_return make_error(Errc::refused, error.value_or("The server refused the login"));
    guard.disarm();
    co_return ok_status();
}

// With a sink, rows are delivered in batches; without one, only the first cell of a row is read,
// as a number into `first_int`. The first server error is kept while reading goes on to the end of
// the reply.
asio::awaitable<Status> MssqlConn::exchange(std::string_view sql, ResultSink* sink, bool& any_result,
                                            std::optional<std::int64_t>& first_int) {
    if (auto st = co_await transport_->send(packet::sql_batch, sql_batch(sql, transaction_)); !st)
        co_return st;
    reply_.begin();
    // Set only once the batch is sent, so stop_statement() cannot put its packet in the middle of
    // it. `Ended` clears it on every way out, including a coroutine destroyed while it waits.
    in_exchange_ = true;
    struct Ended {
        bool& flag;
        ~Ended() { flag = false; }
    } ended{in_exchange_};
    bool acknowledged = false;
    std::optional<std::string> error;
    bool in_result = false;
    std::vector<Row> pending;
    std::size_t room = 0;
    std::uint64_t skipped = 0;
    // Rows go out before the skipped count, and the room is asked for again because the sink has
    // just taken some. Both variables are emptied as they are handed over, so a repeated flush
    // delivers nothing twice.
    auto flush = [&]() -> asio::awaitable<void> {
        if (sink == nullptr) co_return;
        if (!pending.empty()) {
            co_await sink->rows(std::exchange(pending, {}));
            room = sink->room();
        }
        if (skipped > 0) sink->skipped(std::exchange(skipped, 0));
    };
    while (true) {
        // Rows are converted only while the sink has room. With room for 2, the first two rows
        // wait in `pending`, the third arrives without cells and is counted as skipped, and the
        // next flush reports both. Without a sink, conversion ends once the number is found.
        const bool convert = sink != nullptr ? in_result && pending.size() < room : !first_int.has_value();
        auto token = co_await reply_.next(convert && !attention_sent_);
        if (!token) co_return token.error();
        if (sink != nullptr) sink->received();
        if (!token->has_value()) {
            // A reply that ended before the acknowledgement of an ATTENTION is followed by it.
            if (attention_sent_ && !acknowledged) {
                reply_.begin();
                continue;
            }
            break;
        }
        Token& t = **token;
        // Checked after the wait, because stop_statement() may have raised the flag while next()
        // was suspended.
        if (attention_sent_) {
            // What came before the acknowledgement goes unread into any result.
            if (auto* d = std::get_if<DoneToken>(&t); d != nullptr && (d->status & done::attention) != 0)
                acknowledged = true;
            continue;
        }
        if (auto* cols = std::get_if<ColumnsToken>(&t)) {
            // Rows of the previous result must reach the sink before begin() opens the next one.
            co_await flush();
            any_result = true;
            in_result = true;
            if (sink != nullptr) {
                sink->begin(result_columns(cols->columns));
                room = sink->room();
            }
        } else if (auto* row = std::get_if<RowToken>(&t)) {
            if (!in_result || error) continue;
            if (sink == nullptr) {
                if (!first_int && row->cells && !row->cells->empty() && row->cells->front()) {
                    const std::string& text = *row->cells->front();
                    std::int64_t v = 0;
                    if (std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc{})
                        first_int = v;
                }
                continue;
            }
            if (row->cells) {
                pending.push_back(std::move(*row->cells));
                if (pending.size() >= kRowBatch) co_await flush();
            } else {
                ++skipped;
            }
        } else if (auto* m = std::get_if<MessageToken>(&t)) {
            if (m->error && !error) error = m->text;
        } else if (auto* e = std::get_if<EnvChangeToken>(&t)) {
            follow(*e);
        } else if (std::holds_alternative<DoneToken>(t)) {
            co_await flush();
        }
    }
    // Rows still pending are dropped here, and the stop replaces any server error read earlier.
    // Clearing attention_sent_ lets the next statement be read normally.
    if (acknowledged) {
        attention_sent_ = false;
        stopped_ = true;
        co_return make_error(Errc::cancelled, std::string(kStatementStopped));
    }
    co_await flush();
    if (error) co_return make_error(Errc::database, *error);
    co_return ok_status();
}

asio::awaitable<bool> MssqlConn::stop_statement() {
    if (!usable_ || !in_exchange_ || attention_sent_ || transport_->tls_on()) co_return false;
    // Raised before the send, so a second call during the wait returns false instead of sending
    // another packet.
    attention_sent_ = true;
    if (auto sent = co_await transport_->send(packet::attention, {}); !sent) co_return false;
    co_return true;
}

asio::awaitable<Result<void>> MssqlConn::run(std::string_view sql, ResultSink& sink) {
    if (!usable_) co_return make_error(Errc::network, "The connection to SQL Server was lost");
    CutOffGuard guard(usable_);
    stopped_ = false;
    bool any_result = false;
    std::optional<std::int64_t> unused;
    auto st = co_await exchange(sql, &sink, any_result, unused);
    // A server error, and a stop the server acknowledged, leave the connection in step.
    const bool connection_failed = !st && st.error().kind.general != Errc::database && !stopped_;
    if (!st) {
        // After a database error or an acknowledged stop the reply was read to its end, so the
        // connection can go on; other failures leave the guard armed.
        if (!connection_failed) guard.disarm();
        co_return st;
    }
    // No columns came back, so the affected rows are asked for in a second batch. It has to follow
    // directly, since @@ROWCOUNT tells of the last statement on this connection.
    if (!any_result) {
        bool counted = false;
        std::optional<std::int64_t> count;
        auto counted_st = co_await exchange("SELECT @@ROWCOUNT", nullptr, counted, count);
        if (!counted_st) {
            if (counted_st.error().kind.general == Errc::database || stopped_) guard.disarm();
            co_return counted_st;
        }
        // Opens a result without columns, so that the sink has begun before it gets the count; a
        // negative count is reported as 0.
        sink.begin({});
        if (count)
            sink.set_affected(static_cast<std::uint64_t>(*count < 0 ? 0 : *count));
        else
            sink.set_affected(std::nullopt);
    }
    guard.disarm();
    co_return ok_status();
}

}  // namespace quorv::db::mssql

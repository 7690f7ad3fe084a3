/*
 * Builds the reply as one string, in which a run passes through start_run, begin, rows and
 * end_run, and finish closes the document after the last run. Columns, counts and the truncated
 * flag wait in members until close_result writes them after the rows, because they can change
 * until then. The text is cut back in two cases: a row that passes the byte cap, and a dropped
 * run.
 */
#include "db/conn/reply_writer.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "records/json_text.hpp"
#include "records/records.hpp"

namespace quorv::db {

namespace {

constexpr std::string_view kHead = R"({"status":"done","results":[)";
// Room for the time of a result, written once the run has ended: the digits of any 64-bit count
// after blanks, which JSON reads as white space before the value.
constexpr std::size_t kElapsedWidth = std::numeric_limits<std::uint64_t>::digits10 + 1;

void append_cell(std::string& out, const Cell& cell) {
    if (cell)
        records::append_escaped(out, *cell);
    else
        out += "null";
}

}  // namespace

ReplyWriter::ReplyWriter(std::uint64_t max_rows, std::size_t max_bytes)
    : max_rows_(max_rows), max_bytes_(max_bytes) {
    // One buffer for the whole reply: it never moves while it grows, and pages no row reached are
    // never touched.
    text_.reserve(max_bytes_ + 4096);
    text_ += kHead;
}

void ReplyWriter::begin(std::vector<ResultColumn> columns) {
    // A run may begin several results; the earlier one must be closed before the next one's comma
    // and opening brace.
    if (open_) close_result();
    if (results_ > 0) text_ += ',';
    text_ += R"({"statement":)";
    // The statement is written here, so start_run must have set sql_ before.
    records::append_escaped(text_, sql_);
    text_ += R"(,"rows":[)";
    ++results_;
    open_ = true;
    columns_ = std::move(columns);
    stored_ = 0;
    truncated_ = false;
    affected_.reset();
}

std::vector<ResultColumn>& ReplyWriter::columns() {
    return columns_;
}

std::size_t ReplyWriter::room() const {
    if (!open_ || full_ || stored_ >= max_rows_) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(max_rows_ - stored_, std::numeric_limits<std::size_t>::max()));
}

boost::asio::awaitable<void> ReplyWriter::rows(std::vector<Row> batch) {
    if (!open_) co_return;
    for (const Row& row : batch) {
        if (room() == 0) {
            truncated_ = true;
            break;
        }
        // Taken before the comma, so that cutting back to it removes the separator along with the
        // row and leaves valid JSON.
        const std::size_t before = text_.size();
        if (stored_ > 0) text_ += ',';
        text_ += '[';
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text_ += ',';
            append_cell(text_, row[i]);
        }
        text_ += ']';
        // The size is that of the whole reply so far, earlier results included, so one large
        // result can leave later ones without rows.
        if (text_.size() > max_bytes_) {
            // The row does not fit: the result ends before it.
            text_.resize(before);
            full_ = true;
            truncated_ = true;
            break;
        }
        ++stored_;
    }
    co_return;
}

void ReplyWriter::skipped(std::uint64_t count) {
    if (count > 0 && open_) truncated_ = true;
}

void ReplyWriter::affected(std::uint64_t n) {
    if (open_) affected_ = affected_.value_or(0) + n;
}

void ReplyWriter::set_affected(std::optional<std::uint64_t> n) {
    if (open_) affected_ = n;
}

void ReplyWriter::start_run(std::string_view sql) {
    sql_ = std::string(sql);
    run_text_ = text_.size();
    run_first_result_ = results_;
    // Remembered because dropping the run also frees the bytes that may have filled the reply.
    run_full_ = full_;
    elapsed_at_.clear();
    open_ = false;
}

std::size_t ReplyWriter::run_results() const {
    return results_ - run_first_result_;
}

void ReplyWriter::close_result() {
    text_ += R"(],"columns":)";
    records::write(text_, columns_);
    text_ += truncated_ ? R"(,"truncated":true)" : R"(,"truncated":false)";
    text_ += R"(,"rowsAffected":)";
    if (affected_)
        records::append_uint(text_, *affected_);
    else
        text_ += "null";
    text_ += R"(,"elapsedMs":)";
    // The run's time is not known yet, so the offset of the blanks is kept for end_run to fill.
    elapsed_at_.push_back(text_.size());
    text_.append(kElapsedWidth, ' ');
    text_ += '}';
    open_ = false;
}

void ReplyWriter::end_run(std::uint64_t elapsed_ms) {
    if (open_) close_result();
    char digits[kElapsedWidth];
    const auto written = std::to_chars(digits, digits + kElapsedWidth, elapsed_ms);
    const auto length = static_cast<std::size_t>(written.ptr - digits);
    // Digits are right-aligned and overwrite as many blanks, so the length and the other offsets
    // stay valid. For 42 ms, 18 of the 20 blanks remain before the two digits.
    for (const std::size_t at : elapsed_at_)
        text_.replace(at + kElapsedWidth - length, length, digits, length);
    elapsed_at_.clear();
}

void ReplyWriter::drop_run() {
    // Removes the run's text whether its last result is open or closed, so this also works after
    // end_run. Earlier runs stay.
    text_.resize(run_text_);
    results_ = run_first_result_;
    full_ = run_full_;
    elapsed_at_.clear();
    open_ = false;
}

std::string ReplyWriter::finish(const std::optional<StatementError>& error) {
    text_ += R"(],"error":)";
    if (error)
        records::write(text_, *error);
    else
        text_ += "null";
    text_ += '}';
    // A member is not moved by a plain return; without std::move the whole reply would be copied.
    return std::move(text_);
}

}  // namespace quorv::db

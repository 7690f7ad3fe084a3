/*
 * Splits CSV bytes into records with a state machine that keeps its place between pieces. feed
 * walks the held bytes and gathers a field, end_field moves it into the open record, and
 * end_record moves that to the finished ones. The last feed goes on to finish, which closes a
 * record that has no line break after it. Pieces must come in input order, with `last` set on the
 * final one.
 */
#include "db/csv/csv_parser.hpp"

#include <algorithm>

namespace quorv::db {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

// The delimiter is kept as a view, so its text must outlive the parser. The lookahead is at least
// 2 bytes, for a quote pair or CR LF, and grows with a longer delimiter.
CsvParser::CsvParser(std::string_view delimiter, std::size_t limit, std::size_t max_field)
    : delimiter_(delimiter),
      limit_(limit),
      max_field_(max_field),
      lookahead_(std::max<std::size_t>(2, delimiter.size())) {}

// Runs after each addition to the field, so an overlong one is refused one byte past the bound,
// not a piece later.
Status CsvParser::check_field() const {
    if (field_.size() <= max_field_) return {};
    const std::string bound = std::to_string(max_field_) + " bytes, the most one field may hold";
    if (field_quoted_)
        return make_error(Errc::invalid_argument, "A quoted field that starts on line " +
                                                      std::to_string(field_line_) + " is longer than " +
                                                      bound + ": is its closing quote missing?");
    return make_error(Errc::invalid_argument,
                      "A field on line " + std::to_string(field_line_) + " is longer than " + bound);
}

Status CsvParser::end_field() {
    record_.push_back(std::move(field_));
    field_.clear();
    field_quoted_ = false;
    if (record_.size() > kMaxCsvRecordFields)
        return make_error(Errc::invalid_argument, "The record on line " + std::to_string(line_) +
                                                      " holds more than " +
                                                      std::to_string(kMaxCsvRecordFields) + " fields");
    return {};
}

void CsvParser::end_record() {
    // A blank line is a record of one empty field and is dropped; a line of one delimiter has two
    // empty fields and stays.
    if (!(record_.size() == 1 && record_.front().empty())) records_.push_back(std::move(record_));
    record_.clear();
    at_field_start_ = true;
}

Status CsvParser::feed(std::string_view piece, bool last) {
    held_.append(piece);
    if (!started_) {
        // The mark may be cut between pieces: while only its first one or two bytes are held, the
        // choice waits.
        if (!last && held_.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(held_)) return {};
        started_ = true;
        if (std::string_view(held_).starts_with(kByteOrderMark)) held_.erase(0, kByteOrderMark.size());
    }
    const std::string_view text(held_);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && !full()) {
        // Short of the end, what follows a byte is always there to look at.
        if (!last && n - i < lookahead_) break;
        const char c = text[i];
        if (in_quotes_) {
            if (c == '"') {
                // Inside quotes, `a""b` gives a"b. A single quote ends the quoting but not the
                // field: `"a"b` gives ab.
                if (i + 1 < n && text[i + 1] == '"') {
                    field_ += '"';
                    i += 2;
                    QUORV_CHECK(check_field());
                } else {
                    in_quotes_ = false;
                    ++i;
                }
                continue;
            }
            if (c == '\n') ++line_;
            field_ += c;
            ++i;
            QUORV_CHECK(check_field());
            continue;
        }
        // A quote opens a quoted field only as its first byte; in `a"b` it is plain text.
        if (c == '"' && at_field_start_) {
            in_quotes_ = true;
            at_field_start_ = false;
            field_quoted_ = true;
            ++i;
        } else if (!delimiter_.empty() && text.substr(i).starts_with(delimiter_)) {
            QUORV_CHECK(end_field());
            field_line_ = line_;
            at_field_start_ = true;
            i += delimiter_.size();
        } else if (c == '\r' || c == '\n') {
            i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
            QUORV_CHECK(end_field());
            // Counted after end_field, whose error names the line being ended.
            field_line_ = ++line_;
            end_record();
        } else {
            field_ += c;
            at_field_start_ = false;
            ++i;
            QUORV_CHECK(check_field());
        }
    }
    held_.erase(0, i);
    return last ? finish() : Status{};
}

Status CsvParser::finish() {
    if (full()) return {};
    if (in_quotes_)
        return make_error(Errc::invalid_argument,
                          "A quoted field that starts before line " + std::to_string(line_) + " never ends");
    // An input that ends in `a,` has an empty field but an open record, so the record still gets
    // its second, empty field.
    if (!field_.empty() || !record_.empty()) {
        QUORV_CHECK(end_field());
        records_.push_back(std::move(record_));
        record_.clear();
    }
    return {};
}

}  // namespace quorv::db

// The CSV parser of imports and previews, fed piece by piece: a file is read in small pieces and
// never held whole, and a field or a record is bounded as the parser meets it, so a field that
// never ends is refused once it passes the bound instead of after the whole file was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::db {

using CsvRecord = std::vector<std::string>;

// The most bytes one field may hold, and the most fields one record may hold.
inline constexpr std::size_t kMaxCsvFieldBytes = 16U * 1024 * 1024;
inline constexpr std::size_t kMaxCsvRecordFields = 16384;

class CsvParser {
  public:
    // At most `limit` records are kept: parsing ends once that many are complete.
    CsvParser(std::string_view delimiter, std::size_t limit, std::size_t max_field = kMaxCsvFieldBytes);

    // Parses the next piece of the input; `last` when it is the end. A few bytes at the end of a
    // piece that is not the last are kept for the next (a quote pair, CR LF or a delimiter may be
    // cut there). Fails with the sentence of a field or record past its bound, or, at the end, of
    // a quoted field that never ends.
    Status feed(std::string_view piece, bool last);
    // True once `limit` records are complete.
    bool full() const noexcept { return records_.size() >= limit_; }
    std::vector<CsvRecord> take() { return std::move(records_); }

  private:
    Status finish();
    void end_record();
    Status end_field();
    Status check_field() const;

    std::string_view delimiter_;
    std::size_t limit_;
    std::size_t max_field_;
    std::size_t lookahead_;
    std::string held_;  // the unparsed end of the previous piece, then the piece after it
    std::string field_;
    CsvRecord record_;
    std::vector<CsvRecord> records_;
    bool started_ = false;
    bool in_quotes_ = false;
    bool at_field_start_ = true;
    bool field_quoted_ = false;
    std::uint32_t line_ = 1;
    std::uint32_t field_line_ = 1;
};

}  // namespace quorv::db

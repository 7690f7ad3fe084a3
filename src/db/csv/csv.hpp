// CSV text of the database client: the record writer of exports, the parser of imports and of the
// import preview, and the value tuples of an import's INSERT statements. Pure and synchronous.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "db/edit/value_literal.hpp"
#include "db/engine.hpp"

namespace quorv::db {

using CsvRecord = std::vector<std::string>;

// True when `text` is exactly one Unicode character (UTF-8).
bool is_one_character(std::string_view text);

// One CSV record with its CR LF: a field is quoted (inner quotes doubled) when it holds the
// delimiter (UTF-8, any character), a quote, CR or LF, or starts or ends with a space; an absent
// or empty field is written as nothing.
std::string csv_line(const std::vector<std::optional<std::string>>& fields, std::string_view delimiter);
// The same, appended to `out`.
void append_csv_line(std::string& out, const std::vector<std::optional<std::string>>& fields,
                     std::string_view delimiter);

// The records of a CSV text (a leading U+FEFF skipped; CR, LF or CR LF end a record; lines of one
// empty field dropped), or "A quoted field that starts before line N never ends", or the sentence
// of a field longer than 16 MiB or a record of more than 16384 fields (csv_parser.hpp).
Result<std::vector<CsvRecord>> parse_csv(std::string_view text, std::string_view delimiter);

// A mapped column of an import: the field's position in a record and the target column.
struct MappedColumn {
    std::size_t position = 0;
    std::string column;
};

// The mapped columns of an import's mapping: one per named entry, in position order.
std::vector<MappedColumn> mapped_columns(const std::vector<std::optional<std::string>>& mapping);

// One value of an import: NULL for an empty or missing field with `empty_as_null`, else the literal
// of the field (the empty text for a missing one).
std::string import_value_literal(const CsvRecord& record, std::size_t position, bool empty_as_null,
                                 Engine engine, Backslashes backslashes = Backslashes::escape);

// "(v1, v2, ...)" per record, in record order, the values of the mapped positions in list order.
std::vector<std::string> import_row_tuples(std::span<const CsvRecord> records,
                                           const std::vector<MappedColumn>& columns, bool empty_as_null,
                                           Engine engine, Backslashes backslashes = Backslashes::escape);

// The file at `path` read as UTF-8 text and parsed: "Could not read <path>: <system text>" when it
// cannot be read or is not UTF-8, else the parser's answer. The file is read and parsed in pieces of
// 64 KiB, never held whole; a field past the parser's bound is refused when the reader reaches it.
Result<std::vector<CsvRecord>> read_csv_file(const std::string& path, std::string_view delimiter);

// The first `limit` records of the file at `path`, with the refusals of read_csv_file for what was
// read. The file is read in pieces only until they hold that many records; the text after them is
// not parsed, so a fault there goes unseen.
Result<std::vector<CsvRecord>> read_csv_records(const std::string& path, std::string_view delimiter,
                                                std::size_t limit);

}  // namespace quorv::db

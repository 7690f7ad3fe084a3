// The reading of a CSV file (in pieces, through the parser) and the value tuples of an import.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include <algorithm>
#include <limits>
#include <system_error>

#include "db/csv/csv.hpp"
#include "db/csv/csv_parser.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

Result<std::vector<CsvRecord>> parse_csv(std::string_view text, std::string_view delimiter) {
    CsvParser parser(delimiter, std::numeric_limits<std::size_t>::max());
    QUORV_CHECK(parser.feed(text, true));
    return parser.take();
}

std::vector<MappedColumn> mapped_columns(const std::vector<std::optional<std::string>>& mapping) {
    std::vector<MappedColumn> columns;
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        if (mapping[i]) columns.push_back({i, *mapping[i]});
    }
    return columns;
}

std::string import_value_literal(const CsvRecord& record, std::size_t position, bool empty_as_null,
                                 Engine engine, Backslashes backslashes) {
    if (position >= record.size()) {
        return empty_as_null ? std::string("NULL")
                             : edit_value_literal(engine, std::string_view(), backslashes);
    }
    const std::string& field = record[position];
    if (empty_as_null && field.empty()) return "NULL";
    return edit_value_literal(engine, std::string_view(field), backslashes);
}

std::vector<std::string> import_row_tuples(std::span<const CsvRecord> records,
                                           const std::vector<MappedColumn>& columns, bool empty_as_null,
                                           Engine engine, Backslashes backslashes) {
    std::vector<std::string> tuples;
    tuples.reserve(records.size());
    for (const auto& record : records) {
        std::string tuple = "(";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) tuple += ", ";
            tuple += import_value_literal(record, columns[i].position, empty_as_null, engine, backslashes);
        }
        tuple += ')';
        tuples.push_back(std::move(tuple));
    }
    return tuples;
}

namespace {

// The length of `text` without a UTF-8 sequence that its last bytes only begin.
std::size_t complete_utf8_length(std::string_view text) {
    std::size_t lead = text.size();
    for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
        --lead;
        const auto byte = static_cast<unsigned char>(text[lead]);
        if ((byte & 0xC0U) == 0x80U) continue;  // a continuation byte: its lead is further back
        std::size_t need = 1;
        if ((byte & 0xE0U) == 0xC0U)
            need = 2;
        else if ((byte & 0xF0U) == 0xE0U)
            need = 3;
        else if ((byte & 0xF8U) == 0xF0U)
            need = 4;
        return text.size() - lead >= need ? text.size() : lead;
    }
    return text.size();  // not UTF-8 in any case: the check says so
}

// The file being read, closed when it goes. Reads give what the file has ready (a pipe need not
// fill the whole piece asked for).
class CsvFile {
  public:
    explicit CsvFile(const std::string& path) : path_(path) {}
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;
    ~CsvFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    Status open() {
        std::error_code ec;
        if (std::filesystem::is_directory(path_, ec))
            return refuse(std::make_error_code(std::errc::is_a_directory).message());
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return refuse(std::generic_category().message(errno));
        return {};
    }

    // Appends up to `count` more bytes to `text`; false at the end of the file.
    Result<bool> read_more(std::string& text, std::size_t count) {
        const std::size_t had = text.size();
        text.resize(had + count);
        ssize_t n = -1;
        do {
            n = ::read(fd_, text.data() + had, count);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int error = errno;
            text.resize(had);
            return refuse(std::generic_category().message(error));
        }
        text.resize(had + static_cast<std::size_t>(n));
        return n > 0;
    }

    Error refuse(const std::string& reason) const {
        return make_error(Errc::io, "Could not read " + path_ + ": " + reason);
    }

  private:
    const std::string& path_;
    int fd_ = -1;
};

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::size_t kPiece = 64 * 1024;

// Reads the file in pieces of kPiece bytes, each checked as UTF-8 (a character cut at the end of a
// piece is checked with the next) and handed to the parser, until the end or until the parser
// holds `limit` records. Nothing but the piece, the parser's current field and the records it
// finished is held.
Result<std::vector<CsvRecord>> read_csv(const std::string& path, std::string_view delimiter,
                                        std::size_t limit) {
    CsvFile file(path);
    QUORV_CHECK(file.open());
    CsvParser parser(delimiter, limit);
    std::string piece;
    for (;;) {
        QUORV_TRY(bool more, file.read_more(piece, kPiece));
        const std::size_t complete = more ? complete_utf8_length(piece) : piece.size();
        const std::string_view checked(piece.data(), complete);
        if (!text::is_valid_utf8(checked)) return file.refuse(std::string(kNotUtf8));
        QUORV_CHECK(parser.feed(checked, !more));
        if (!more || parser.full()) return parser.take();
        piece.erase(0, complete);
    }
}

}  // namespace

Result<std::vector<CsvRecord>> read_csv_file(const std::string& path, std::string_view delimiter) {
    return read_csv(path, delimiter, std::numeric_limits<std::size_t>::max());
}

Result<std::vector<CsvRecord>> read_csv_records(const std::string& path, std::string_view delimiter,
                                                std::size_t limit) {
    return read_csv(path, delimiter, limit);
}

}  // namespace quorv::db

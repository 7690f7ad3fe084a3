// The CSV parser, the reading of a CSV file and the value tuples of an import.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include <algorithm>
#include <limits>
#include <system_error>

#include "db/csv/csv.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace {

class CsvParser {
  public:
    // At most `limit` records are kept: parsing ends once that many are complete.
    CsvParser(std::string_view delimiter, std::size_t limit) : delimiter_(delimiter), limit_(limit) {}

    // The records of `text`. When `whole` is false, `text` is only the start of the input: the
    // record it ends inside is left out and an open quote is no fault.
    Result<std::vector<CsvRecord>> parse(std::string_view text, bool whole) {
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        std::size_t i = 0;
        while (i < text.size() && records_.size() < limit_) {
            const char c = text[i];
            if (in_quotes_) {
                if (c == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field_ += '"';
                        i += 2;
                    } else {
                        in_quotes_ = false;
                        ++i;
                    }
                    continue;
                }
                if (c == '\n') ++line_;
                field_ += c;
                ++i;
                continue;
            }
            if (c == '"' && at_field_start_) {
                in_quotes_ = true;
                at_field_start_ = false;
                ++i;
            } else if (!delimiter_.empty() && text.substr(i).starts_with(delimiter_)) {
                record_.push_back(std::move(field_));
                field_.clear();
                at_field_start_ = true;
                i += delimiter_.size();
            } else if (c == '\r') {
                i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
                end_record();
            } else if (c == '\n') {
                ++i;
                end_record();
            } else {
                field_ += c;
                at_field_start_ = false;
                ++i;
            }
        }
        if (records_.size() >= limit_ || !whole) return std::move(records_);
        if (in_quotes_)
            return make_error(Errc::invalid_argument, "A quoted field that starts before line " +
                                                          std::to_string(line_) + " never ends");
        if (!field_.empty() || !record_.empty()) {
            record_.push_back(std::move(field_));
            records_.push_back(std::move(record_));
        }
        return std::move(records_);
    }

  private:
    void end_record() {
        ++line_;
        record_.push_back(std::move(field_));
        field_.clear();
        if (!(record_.size() == 1 && record_.front().empty())) records_.push_back(std::move(record_));
        record_.clear();
        at_field_start_ = true;
    }

    std::string_view delimiter_;
    std::size_t limit_;
    std::string field_;
    CsvRecord record_;
    std::vector<CsvRecord> records_;
    bool in_quotes_ = false;
    bool at_field_start_ = true;
    std::uint32_t line_ = 1;
};

}  // namespace

Result<std::vector<CsvRecord>> parse_csv(std::string_view text, std::string_view delimiter) {
    return CsvParser(delimiter, std::numeric_limits<std::size_t>::max()).parse(text, true);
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
constexpr std::size_t kFirstRead = 64 * 1024;

}  // namespace

Result<std::vector<CsvRecord>> read_csv_file(const std::string& path, std::string_view delimiter) {
    CsvFile file(path);
    QUORV_CHECK(file.open());
    std::string text;
    for (;;) {
        QUORV_TRY(bool more, file.read_more(text, std::max(kFirstRead, text.size())));
        if (!more) break;
    }
    if (!text::is_valid_utf8(text)) return file.refuse(std::string(kNotUtf8));
    return parse_csv(text, delimiter);
}

Result<std::vector<CsvRecord>> read_csv_records(const std::string& path, std::string_view delimiter,
                                                std::size_t limit) {
    CsvFile file(path);
    QUORV_CHECK(file.open());
    std::string text;
    for (;;) {
        // Each full read doubles what is held, so parsing it all again costs about as much as reading
        // it; a pipe may give less, and what it gave is looked at before waiting for more.
        QUORV_TRY(bool more, file.read_more(text, std::max(kFirstRead, text.size())));
        const std::string_view held(text.data(), more ? complete_utf8_length(text) : text.size());
        if (!text::is_valid_utf8(held)) return file.refuse(std::string(kNotUtf8));
        QUORV_TRY(std::vector<CsvRecord> records, CsvParser(delimiter, limit).parse(held, !more));
        if (!more) return records;
        if (records.size() >= limit) return records;
    }
}

}  // namespace quorv::db

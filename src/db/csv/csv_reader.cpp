// The CSV parser, the reading of a CSV file and the value tuples of an import.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "db/csv/csv.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace {

class CsvParser {
  public:
    explicit CsvParser(std::string_view delimiter) : delimiter_(delimiter) {}

    Result<std::vector<CsvRecord>> parse(std::string_view text) {
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        std::size_t i = 0;
        while (i < text.size()) {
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
    std::string field_;
    CsvRecord record_;
    std::vector<CsvRecord> records_;
    bool in_quotes_ = false;
    bool at_field_start_ = true;
    std::uint32_t line_ = 1;
};

}  // namespace

Result<std::vector<CsvRecord>> parse_csv(std::string_view text, std::string_view delimiter) {
    return CsvParser(delimiter).parse(text);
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

Result<std::vector<CsvRecord>> read_csv_file(const std::string& path, std::string_view delimiter) {
    const auto refuse = [&path](const std::string& reason) {
        return make_error(Errc::io, "Could not read " + path + ": " + reason);
    };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return refuse(std::make_error_code(std::errc::is_a_directory).message());
    std::ifstream in(path, std::ios::binary);
    if (!in) return refuse(std::generic_category().message(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return refuse(std::generic_category().message(errno));
    if (!text::is_valid_utf8(text)) return refuse("stream did not contain valid UTF-8");
    return parse_csv(text, delimiter);
}

}  // namespace quorv::db

// libFuzzer target: the reader of an imported CSV file over arbitrary text. The first byte picks
// the delimiter the user chose (a comma, a semicolon, a tab, a bar or a character of several
// UTF-8 bytes); the rest is the file. A text that reads gives records that, written back as CSV
// lines with the same delimiter, read again as the same records; one that does not gives a
// sentence.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/csv/csv.hpp"

using namespace quorv;

namespace {

constexpr std::array<std::string_view, 6> kDelimiters = {",", ";", "\t", "|", "\xc2\xa7", "\xe2\x80\xa2"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view delimiter = kDelimiters[data[0] % kDelimiters.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto records = db::parse_csv(text, delimiter);
    if (!records.ok()) {
        if (records.message().empty()) __builtin_trap();
        return 0;
    }
    // Written back, the records read again as they were (a record of one empty field is dropped
    // on reading, so none is left to write; a leading U+FEFF is read as the file's mark).
    std::string written;
    for (const auto& record : *records) {
        if (record.size() == 1 && record[0].empty()) __builtin_trap();
        std::vector<std::optional<std::string>> fields(record.begin(), record.end());
        db::append_csv_line(written, fields, delimiter);
    }
    if (written.starts_with("\xef\xbb\xbf")) return 0;
    auto again = db::parse_csv(written, delimiter);
    if (!again.ok() || *again != *records) __builtin_trap();
    return 0;
}

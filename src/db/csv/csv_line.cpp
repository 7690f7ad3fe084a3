// The CSV record writer.
#include "db/csv/csv.hpp"

namespace quorv::db {

namespace {

// `field` must not be empty, since front() and back() need a character; append_csv_line skips
// empty fields before it asks.
bool needs_quotes(std::string_view field, std::string_view delimiter) {
    if (field.front() == ' ' || field.back() == ' ') return true;
    if (field.find_first_of("\"\r\n") != std::string_view::npos) return true;
    // An empty delimiter would be found in every field and quote them all, so it is not searched
    // for.
    return !delimiter.empty() && field.find(delimiter) != std::string_view::npos;
}

}  // namespace

bool is_one_character(std::string_view text) {
    if (text.empty()) return false;
    const auto lead = static_cast<unsigned char>(text.front());
    // A first byte from 0x80 to 0xBF can only continue a character and gives 0, which no non-empty
    // text matches.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    return length == text.size();
}

void append_csv_line(std::string& out, const std::vector<std::optional<std::string>>& fields,
                     std::string_view delimiter) {
    bool first = true;
    for (const auto& field : fields) {
        if (!first) out += delimiter;
        first = false;
        // The delimiter is already written, so an absent field keeps its place: a, absent, b gives
        // `a,,b`.
        if (!field || field->empty()) continue;
        if (!needs_quotes(*field, delimiter)) {
            out += *field;
            continue;
        }
        out += '"';
        for (const char c : *field) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

std::string csv_line(const std::vector<std::optional<std::string>>& fields, std::string_view delimiter) {
    std::string out;
    append_csv_line(out, fields, delimiter);
    return out;
}

}  // namespace quorv::db

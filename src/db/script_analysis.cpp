#include "db/script_analysis.hpp"

#include "db/sql_risk.hpp"
#include "db/sql_split.hpp"
#include "text/utf16.hpp"

namespace quorv::db {

std::vector<AnalyzedStatement> classify_script(Engine engine, std::string_view script) {
    std::vector<AnalyzedStatement> out;
    // The ranges are in order and do not overlap: count the units once, up to each boundary.
    std::size_t counted_to = 0;
    std::uint64_t units = 0;
    const auto units_before = [&](std::size_t offset) {
        units += text::utf16_length(script.substr(counted_to, offset - counted_to));
        counted_to = offset;
        return units;
    };
    for (const StatementRange& r : split_sql_statements(engine, script)) {
        AnalyzedStatement s;
        s.sql = std::string(script.substr(r.start, r.end - r.start));
        s.risk = classify_sql_batch(engine, s.sql);
        s.from = units_before(r.start);
        s.to = units_before(r.end);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace quorv::db

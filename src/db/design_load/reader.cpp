/*
 * Fills query patterns and drives a design reader over one connection, alternating next() and
 * read() until no query is left, then taking the design.
 */
#include "db/design_load/reader.hpp"

#include "db/catalog/catalog.hpp"

namespace quorv::db {

std::string fill_query(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto value = values.begin();
    while (!pattern.empty()) {
        const auto at = pattern.find("{}");
        if (at == std::string_view::npos || value == values.end()) break;
        out.append(pattern.substr(0, at));
        // The search goes on behind the placeholder, so a "{}" inside an inserted value is not
        // filled.
        out.append(*value++);
        pattern.remove_prefix(at + 2);
    }
    out.append(pattern);
    return out;
}

boost::asio::awaitable<Result<TableDesign>> read_design(SqlConn& conn, DesignReader& reader) {
    while (auto query = reader.next()) {
        auto rows = co_await introspect_query(conn, query->sql);
        if (!rows) {
            if (!query->failure_ignored) co_return rows.error();
            // The empty answer must still be read: until read(), next() gives the same query
            // again.
            reader.read({});
            continue;
        }
        reader.read(*rows);
    }
    co_return reader.take();
}

}  // namespace quorv::db

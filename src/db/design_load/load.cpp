#include <memory>
#include <string>
#include <utility>

#include "db/design_load/design_load.hpp"
#include "db/design_load/mssql_design.hpp"
#include "db/design_load/mysql_design.hpp"
#include "db/design_load/postgres_design.hpp"
#include "db/design_load/sqlite_design.hpp"

namespace quorv::db {

boost::asio::awaitable<Result<TableDesign>> load_table_design(SqlConn& conn, Engine engine,
                                                              std::optional<std::string_view> schema,
                                                              std::string_view table) {
    std::unique_ptr<DesignReader> reader;
    switch (engine) {
        case Engine::postgres:
            reader = std::make_unique<PgDesignReader>(schema.value_or("public"), table);
            break;
        case Engine::mysql:
        case Engine::mariadb:
            reader = std::make_unique<MysqlDesignReader>(engine, schema.value_or(""), table);
            break;
        case Engine::sqlite:
            reader = std::make_unique<SqliteDesignReader>(table);
            break;
        case Engine::mssql:
            reader = std::make_unique<MssqlDesignReader>(schema.value_or("dbo"), table);
            break;
        case Engine::redis:
            co_return make_error(Errc::invalid_argument, "Redis has no tables");
    }
    auto design = co_await read_design(conn, *reader);
    if (!design) co_return design.error();
    co_return finish_table_design(std::move(*design), schema, table);
}

Result<TableDesign> finish_table_design(TableDesign design, std::optional<std::string_view> schema,
                                        std::string_view table) {
    if (design.columns.empty())
        return make_error(Errc::not_found, "Table " + std::string(table) + " was not found");
    design.schema = schema ? std::optional<std::string>(std::string(*schema)) : std::nullopt;
    design.originalName = std::string(table);
    design.name = std::string(table);
    for (auto& c : design.columns) c.original = c.name;
    for (auto& i : design.indexes) i.original = i.name;
    for (auto& k : design.foreignKeys) k.original = k.name;
    for (auto& c : design.checks) c.original = c.name;
    for (auto& t : design.triggers) t.original = t.name;
    return design;
}

}  // namespace quorv::db

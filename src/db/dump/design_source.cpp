#include "db/dump/design_source.hpp"

#include <utility>

#include "db/design/create_table.hpp"
#include "db/design/key_sql.hpp"
#include "db/design/text_util.hpp"
#include "db/design_load/design_load.hpp"
#include "db/dump/catalog_source.hpp"
#include "db/dump/sources.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

DumpTable dump_table_of(Engine engine, const TableDesign& design) {
    DumpTable out;
    out.name = design.name;
    out.schema = design.schema;
    for (const ColumnDef& column : design.columns)
        out.columns.push_back(
            {column.name, design::present_non_blank(column.generated), column.autoIncrement});
    out.primaryKey = design.primaryKey;

    TableDesign bare = design;
    bare.originalName.reset();
    bare.indexes.clear();
    bare.triggers.clear();
    if (engine != Engine::sqlite) bare.foreignKeys.clear();
    Result<EditPreview> created = create_table_sql(engine, bare);
    if (created)
        out.create = std::move(created->statements);
    else
        out.createError = created.error().message;

    for (const IndexDef& index : design.indexes) out.indexes.push_back(index_sql(engine, design, index));
    for (const ForeignKeyDef& key : design.foreignKeys)
        out.foreignKeys.push_back(
            {key.name, key.columns, key.refSchema, key.refTable, key.refColumns, key.onDelete, key.onUpdate});
    for (const TriggerDef& trigger : design.triggers) out.triggers.push_back(trigger.definition);
    return out;
}

boost::asio::awaitable<Result<DumpTable>> DesignTableSource::load(SqlConn& conn, Engine engine,
                                                                  std::optional<std::string> schema,
                                                                  std::string table) {
    std::optional<std::string_view> asked;
    if (schema) asked = *schema;
    QUORV_CO_TRY(TableDesign design, co_await load_table_design(conn, engine, asked, table));
    if (is_mysql_family(engine) && schema) {
        // A MySQL or MariaDB dump names its tables without their database, so that it restores
        // into whichever database it is run in (keys into the same database are unqualified
        // already); the triggers are written on the unqualified table too.
        const std::string qualified = " ON " + quote_qualified_name(engine, *asked, table) + " FOR EACH ROW ";
        const std::string bare = " ON " + quote_sql_ident(engine, table) + " FOR EACH ROW ";
        for (TriggerDef& trigger : design.triggers)
            if (const std::size_t at = trigger.definition.find(qualified); at != std::string::npos)
                trigger.definition.replace(at, qualified.size(), bare);
        design.schema.reset();
    }
    co_return dump_table_of(engine, design);
}

std::unique_ptr<TableSource> dump_table_source(Engine engine) {
    if (engine == Engine::mssql || is_mysql_family(engine)) return std::make_unique<DesignTableSource>();
    return std::make_unique<CatalogTableSource>();
}

}  // namespace quorv::db

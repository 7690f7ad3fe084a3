#include "db/dump/design_source.hpp"

#include <utility>

#include "db/design/create_table.hpp"
#include "db/design/key_sql.hpp"
#include "db/design/text_util.hpp"
#include "db/design_load/design_load.hpp"
#include "db/dump/sources.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {
namespace {

// The sequence of a PostgreSQL column whose default is the server's nextval('<sequence>'::regclass),
// as the server names it there; nothing for any other default.
std::optional<std::string> serial_sequence(const std::optional<std::string>& default_) {
    constexpr std::string_view head = "nextval('";
    constexpr std::string_view tail = "'::regclass)";
    if (!default_) return std::nullopt;
    const std::string_view text = *default_;
    if (text.size() <= head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
        return std::nullopt;
    const std::string_view quoted = text.substr(head.size(), text.size() - head.size() - tail.size());
    std::string name;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' || quoted[i] == '\n' || quoted[i] == ';') return std::nullopt;
        if (quoted[i] == '\'') {
            if (i + 1 >= quoted.size() || quoted[i + 1] != '\'') return std::nullopt;
            ++i;
        }
        name += quoted[i];
    }
    return name;
}

}  // namespace

DumpTable dump_table_of(Engine engine, const TableDesign& design) {
    DumpTable out;
    out.name = design.name;
    out.schema = design.schema;
    // A PostgreSQL sequence that fills a column by its default is owned by that column again, so
    // that the reset after the rows finds it.
    std::vector<std::string> owned;
    for (const ColumnDef& column : design.columns) {
        DumpColumn& dumped = out.columns.emplace_back(
            DumpColumn{column.name, design::present_non_blank(column.generated), column.autoIncrement});
        if (engine != Engine::postgres) continue;
        if (column.autoIncrement && column.identityAlways) out.identityAlways = true;
        if (column.autoIncrement) continue;
        if (const std::optional<std::string> sequence = serial_sequence(column.default_)) {
            dumped.autoIncrement = true;
            owned.push_back("ALTER SEQUENCE " + *sequence + " OWNED BY " +
                            quote_qualified_name(engine, design.schema, design.name) + "." +
                            quote_sql_ident(engine, column.name));
        }
    }
    out.primaryKey = design.primaryKey;

    TableDesign bare = design;
    bare.originalName.reset();
    // SQLite's unique constraints stay inside the table they belong to.
    std::erase_if(bare.indexes, [&](const IndexDef& index) { return !index_inside_table(engine, index); });
    bare.triggers.clear();
    if (engine != Engine::sqlite) bare.foreignKeys.clear();
    Result<EditPreview> created = create_table_sql(engine, bare);
    if (created) {
        out.create = std::move(created->statements);
        for (std::string& statement : owned) out.create.push_back(std::move(statement));
    } else {
        out.createError = created.error().message;
    }

    for (const IndexDef& index : design.indexes)
        if (!index_inside_table(engine, index)) out.indexes.push_back(index_sql(engine, design, index));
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

std::unique_ptr<TableSource> dump_table_source() {
    return std::make_unique<DesignTableSource>();
}

}  // namespace quorv::db

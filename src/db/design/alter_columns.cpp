// The column statements of ALTER TABLE on PostgreSQL, MySQL, MariaDB and SQL Server: removed
// columns, then each column of the new design added or changed in place, with the MySQL position
// clause and the changes PostgreSQL and SQL Server refuse to make in place.
#include <cstddef>

#include "db/design/alter_parts.hpp"
#include "db/design/alter_table.hpp"
#include "db/design/column_sql.hpp"
#include "db/design/compare.hpp"
#include "db/design/key_sql.hpp"
#include "db/design/text_util.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db::design {

namespace {

using Statements = std::vector<std::string>;

// The inputs shared by the helpers: `o` is the old design, `n` the new one, and `table` goes into
// the SQL as it stands, so it must already be quoted. All but the engine are references, valid
// only while append_column_statements runs.
struct ColumnContext {
    Engine engine;
    const TableDesign& o;
    const TableDesign& n;
    const std::string& table;
};

std::string alter_column(const ColumnContext& c, const std::string& quoted) {
    return "ALTER TABLE " + c.table + " ALTER COLUMN " + quoted;
}

// " FIRST" or " AFTER <previous>" where MySQL must be told where the column stands; empty
// elsewhere and where the column keeps its place.
std::string position_clause(const ColumnContext& c, std::size_t i) {
    if (!is_mysql_family(c.engine)) return {};
    const std::vector<ColumnDef>& cols = c.n.columns;
    const ColumnDef& column = cols[i];
    const std::optional<std::size_t> paired = paired_column(c.o.columns, column.original);
    bool needed = false;
    if (!paired) {
        // ADD COLUMN puts a column at the end by itself, so a new last column needs no clause.
        needed = !column.original && i + 1 != cols.size();
    } else if (i == 0) {
        needed = *paired != 0;
    } else if (*paired == 0) {
        // The old first column now has one before it. A new column there was placed by its own
        // statement and pushed this one back; a kept column there has moved, so this one is told
        // its place. From a, b to x, a, b, only x gets a clause.
        needed = cols[i - 1].original.has_value();
    } else {
        const std::optional<std::string>& before = cols[i - 1].original;
        // The neighbour is compared by its old name, so renaming it does not count as a move. From
        // a, b, c to a, c, b, c gets AFTER a and b gets AFTER c.
        needed = !(before && *before == c.o.columns[*paired - 1].name);
    }
    if (!needed) return {};
    if (i == 0) return " FIRST";
    // The neighbour's new name is right here: columns are handled in design order, so it has
    // already been added or renamed.
    return " AFTER " + quote_sql_ident(c.engine, cols[i - 1].name);
}

void added_column(const ColumnContext& c, const ColumnDef& column, const std::string& position,
                  Statements& out) {
    // SQL Server's ADD takes no COLUMN keyword.
    out.push_back("ALTER TABLE " + c.table + " ADD " + (c.engine == Engine::mssql ? "" : "COLUMN ") +
                  column_definition_sql(c.engine, c.n.name, column, false) + position);
    if (auto comment = column_comment_sql(c.engine, c.n, column.name, std::nullopt, column.comment))
        out.push_back(std::move(*comment));
}

// The clause restates the whole definition, so one statement carries the rename, the changed
// settings and the position. CHANGE COLUMN needs the old name in front; without a rename, MODIFY
// COLUMN does, and it also runs when only the comment or the position differs.
void mysql_column(const ColumnContext& c, const ColumnDef& o, const ColumnDef& n, const std::string& position,
                  Statements& out) {
    const std::string clause = column_definition_sql(c.engine, c.n.name, n, false);
    if (o.name != n.name) {
        out.push_back("ALTER TABLE " + c.table + " CHANGE COLUMN " + quote_sql_ident(c.engine, o.name) + " " +
                      clause + position);
    } else if (!same_column_definition(o, n) || o.comment != n.comment || !position.empty()) {
        out.push_back("ALTER TABLE " + c.table + " MODIFY COLUMN " + clause + position);
    }
}

Status postgres_column(const ColumnContext& c, const ColumnDef& o, const ColumnDef& n, Statements& out) {
    const std::string quoted = quote_sql_ident(c.engine, n.name);
    // The rename comes first because the later statements address the column by its new name.
    if (o.name != n.name)
        out.push_back("ALTER TABLE " + c.table + " RENAME COLUMN " + quote_sql_ident(c.engine, o.name) +
                      " TO " + quoted);
    if (o.generated != n.generated || o.generatedStored != n.generatedStored)
        return make_error(Errc::invalid_argument,
                          "PostgreSQL cannot change how \"" + n.name +
                              "\" is generated in place. Remove the field and add it again.");
    const std::string type = column_type_sql(n);
    // Types are compared without regard to ASCII case, so `TEXT` against `text` changes nothing. A
    // new collation alone also restates the type, since PostgreSQL sets a collation only as part
    // of TYPE. The USING cast allows conversions that PostgreSQL does not make by itself, such as
    // text to integer.
    if (!ascii_iequal(column_type_sql(o), type) || o.collation != n.collation) {
        std::string collate;
        if (present_non_empty(n.collation)) collate = " COLLATE " + quote_sql_ident(c.engine, *n.collation);
        out.push_back(alter_column(c, quoted) + " TYPE " + type + collate + " USING " + quoted + "::" + type);
    }
    if (o.notNull != n.notNull)
        out.push_back(alter_column(c, quoted) + (n.notNull ? " SET" : " DROP") + " NOT NULL");
    // A blank default counts as none and drops the old one.
    if (o.default_ != n.default_) {
        if (present_non_blank(n.default_))
            out.push_back(alter_column(c, quoted) + " SET DEFAULT " + *n.default_);
        else
            out.push_back(alter_column(c, quoted) + " DROP DEFAULT");
    }
    const std::string identity = n.identityAlways ? "ALWAYS" : "BY DEFAULT";
    // PostgreSQL adds an identity only to a column that is NOT NULL and has no default, so this
    // must follow both of those changes. When the column stays an identity, only its ALWAYS or BY
    // DEFAULT mode is switched.
    if (o.autoIncrement != n.autoIncrement)
        out.push_back(alter_column(c, quoted) + (n.autoIncrement
                                                     ? " ADD GENERATED " + identity + " AS IDENTITY"
                                                     : std::string(" DROP IDENTITY IF EXISTS")));
    else if (n.autoIncrement && o.identityAlways != n.identityAlways)
        out.push_back(alter_column(c, quoted) + " SET GENERATED " + identity);
    if (auto comment = column_comment_sql(c.engine, c.n, n.name, o.comment, n.comment))
        out.push_back(std::move(*comment));
    return {};
}

Status mssql_column(const ColumnContext& c, const ColumnDef& o, const ColumnDef& n, Statements& out) {
    const std::string quoted = quote_sql_ident(c.engine, n.name);
    // The path uses the new design's table name, so the table must bear that name when this runs.
    // The new column name is passed as a plain literal: sp_rename would make any brackets part of
    // the name.
    if (o.name != n.name) {
        const std::string schema = c.n.schema ? *c.n.schema : std::string("dbo");
        out.push_back("EXEC sp_rename " +
                      quote_sql_literal(c.engine, mssql_rename_path({schema, c.n.name, o.name})) + ", " +
                      quote_sql_literal(c.engine, n.name) + ", 'COLUMN'");
    }
    if (o.autoIncrement != n.autoIncrement || o.generated != n.generated)
        return make_error(Errc::invalid_argument,
                          "SQL Server cannot change identity or computed settings of \"" + n.name +
                              "\" in place. Remove the field and add it again.");
    const std::string type = column_type_sql(n);
    // ALTER COLUMN restates type, collation and nullability together, so a change to one of them
    // writes all three; nullability left out would not keep its old value. The collation goes in
    // unquoted, as SQL Server expects a bare name there.
    if (!ascii_iequal(column_type_sql(o), type) || o.notNull != n.notNull || o.collation != n.collation) {
        std::string statement = alter_column(c, quoted) + " " + type;
        if (present_non_empty(n.collation)) statement += " COLLATE " + *n.collation;
        statement += n.notNull ? " NOT NULL" : " NULL";
        out.push_back(std::move(statement));
    }
    // A default is a constraint of its own in SQL Server, so it is changed by dropping the old
    // constraint by name and adding a new one. For column total of table orders, that is
    // DF_orders_total.
    if (o.default_ != n.default_) {
        if (o.defaultConstraint)
            out.push_back("ALTER TABLE " + c.table + " DROP CONSTRAINT " +
                          quote_sql_ident(c.engine, *o.defaultConstraint));
        if (present_non_blank(n.default_))
            out.push_back("ALTER TABLE " + c.table + " ADD CONSTRAINT " +
                          quote_sql_ident(c.engine, "DF_" + c.n.name + "_" + n.name) + " DEFAULT " +
                          *n.default_ + " FOR " + quoted);
    }
    if (auto comment = column_comment_sql(c.engine, c.n, n.name, o.comment, n.comment))
        out.push_back(std::move(*comment));
    return {};
}

// One rename of a column, by the column's names at that point.
struct Rename {
    std::string from;
    std::string to;
};

// Serves the renames that run ahead of the other changes. MySQL gets a plain RENAME COLUMN here,
// and its definition and position follow later through MODIFY COLUMN.
std::string rename_column_sql(const ColumnContext& c, const Rename& rename) {
    if (c.engine == Engine::mssql) {
        const std::string schema = c.n.schema ? *c.n.schema : std::string("dbo");
        return "EXEC sp_rename " +
               quote_sql_literal(c.engine, mssql_rename_path({schema, c.n.name, rename.from})) + ", " +
               quote_sql_literal(c.engine, rename.to) + ", 'COLUMN'";
    }
    return "ALTER TABLE " + c.table + " RENAME COLUMN " + quote_sql_ident(c.engine, rename.from) + " TO " +
           quote_sql_ident(c.engine, rename.to);
}

// The kept columns' renames, in an order in which each new name is free when its rename runs:
// a column takes a name another kept column still holds only after that one has moved away, and a
// ring of renames (a swap) goes through a free name first. Empty when every rename can run in
// the design's own order, each with its column's other changes.
std::vector<Rename> ordered_renames(const TableDesign& o, const TableDesign& n) {
    std::vector<Rename> pending;
    for (const ColumnDef& column : n.columns) {
        const std::optional<std::size_t> paired = paired_column(o.columns, column.original);
        if (paired && o.columns[*paired].name != column.name)
            pending.push_back({o.columns[*paired].name, column.name});
    }
    // True while another waiting rename has yet to give up `name`. Removed columns do not count,
    // as they are dropped before any rename runs.
    const auto held = [&pending](const std::string& name, std::size_t except) {
        for (std::size_t j = 0; j < pending.size(); ++j)
            if (j != except && pending[j].from == name) return true;
        return false;
    };
    // In the design's order, each rename runs before the later ones, and an added column is added
    // where it stands: is a name still taken then?
    bool in_order = true;
    // With a to b listed before b to c, the first would take a name still in use; listed the other
    // way round, the design's order works.
    for (std::size_t i = 0; i < pending.size() && in_order; ++i)
        for (std::size_t j = i + 1; j < pending.size(); ++j)
            if (pending[j].from == pending[i].to) in_order = false;
    // An added column may want the old name of a renamed one. Where the two stand is not compared:
    // the renames then all run ahead, which frees the name in either case.
    for (const ColumnDef& column : n.columns) {
        if (paired_column(o.columns, column.original)) continue;
        for (const Rename& rename : pending)
            if (rename.from == column.name) in_order = false;
    }
    if (in_order) return {};

    // Looks at both designs, so a name used on the way meets neither a present column nor a coming
    // one.
    const auto taken = [&](const std::string& name) {
        for (const ColumnDef& column : o.columns)
            if (column.name == name) return true;
        for (const ColumnDef& column : n.columns)
            if (column.name == name) return true;
        return false;
    };
    std::vector<Rename> ordered;
    int spare = 0;
    // Each pass issues one rename: one whose target is free or, if there is none, a step aside
    // that frees a name. For the swap a to b and b to a, it gives a to a_renaming_1, then b to a,
    // then a_renaming_1 to b.
    while (!pending.empty()) {
        bool moved = false;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (held(pending[i].to, i)) continue;
            ordered.push_back(pending[i]);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            moved = true;
            // The search starts over after each rename, since the erase shifts the list and the
            // freed name may release an earlier entry.
            break;
        }
        if (moved) continue;
        // Every remaining rename waits for another: the first moves aside to a name no column has.
        std::string aside;
        do {
            aside = pending.front().from + "_renaming_" + std::to_string(++spare);
        } while (taken(aside));
        ordered.push_back({pending.front().from, aside});
        // The entry stays in the list under its temporary name and still has to reach its real
        // target.
        pending.front().from = aside;
    }
    return ordered;
}

}  // namespace

// Appends drops, then renames that must run ahead, then each column's own changes; the statements
// must run in that order. An engine that is neither of the MySQL family nor PostgreSQL gets SQL
// Server's statements. On failure `out` keeps what was appended before, so it must not be taken
// for a complete change.
Status append_column_statements(Engine engine, const TableDesign& o, const TableDesign& n,
                                const std::string& table, Statements& out) {
    const ColumnContext c{engine, o, n, table};
    for (const ColumnDef& column : o.columns) {
        // Drops come first so that an added or renamed column can take a removed one's name.
        if (column_kept(n.columns, column.name)) continue;
        // SQL Server refuses to drop a column while its default constraint exists.
        if (engine == Engine::mssql && column.defaultConstraint)
            out.push_back("ALTER TABLE " + table + " DROP CONSTRAINT " +
                          quote_sql_ident(engine, *column.defaultConstraint));
        out.push_back("ALTER TABLE " + table + " DROP COLUMN " + quote_sql_ident(engine, column.name));
    }
    // Renames that must run in another order than the design's come first, on their own; each
    // column's other changes then address it by its new name.
    const std::vector<Rename> renames = ordered_renames(o, n);
    for (const Rename& rename : renames) out.push_back(rename_column_sql(c, rename));
    for (std::size_t i = 0; i < n.columns.size(); ++i) {
        const ColumnDef& column = n.columns[i];
        const std::string position = position_clause(c, i);
        const std::optional<std::size_t> paired = paired_column(o.columns, column.original);
        if (!paired) {
            added_column(c, column, position, out);
            continue;
        }
        ColumnDef old_column = o.columns[*paired];
        // The renames have already run, so the copy takes the new name and the engine's function
        // does not rename again; its other fields keep the old values for comparison.
        if (!renames.empty()) old_column.name = column.name;
        // Gathered apart, so a refused column leaves none of its own statements in `out`, such as
        // a rename written before the refusal.
        Statements mine;
        if (is_mysql_family(engine)) {
            mysql_column(c, old_column, column, position, mine);
        } else if (engine == Engine::postgres) {
            QUORV_CHECK(postgres_column(c, old_column, column, mine));
        } else {
            QUORV_CHECK(mssql_column(c, old_column, column, mine));
        }
        for (std::string& statement : mine) out.push_back(std::move(statement));
    }
    return {};
}

}  // namespace quorv::db::design

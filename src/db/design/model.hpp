// The table design: one table's columns, primary key, indexes, foreign keys, checks, triggers,
// comment and table options, as the table designer shows it and the statement builders read it.
// Every item carries `original`, the name it had in the database when the design was loaded
// (absent for an item added in the designer); the table carries `originalName` likewise. The
// records hold no behaviour: what a field means for a statement is said by the builder using it.
// Every field is always written, in declaration order, an absent value as null; on reading every
// field may be missing and takes its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/design_items.hpp"
#include "records/traits.hpp"

namespace quorv::db {

struct ColumnDef {
    std::optional<std::string> original;
    std::string name;
    // The type as the engine spells it, without its length; white space around it is ignored.
    std::string dataType;
    // Length or precision, written after the type in parentheses; the scale only with it.
    std::optional<std::uint32_t> length;
    std::optional<std::uint32_t> scale;
    bool notNull = false;
    // An SQL expression written verbatim (a text literal carries its own quotes). JSON key "default".
    std::optional<std::string> default_;
    bool autoIncrement = false;
    std::optional<std::string> comment;
    std::optional<std::string> collation;
    // MySQL and MariaDB only. JSON key "unsigned".
    bool unsigned_ = false;
    // The expression set on every update of the row (MySQL and MariaDB only).
    std::optional<std::string> onUpdate;
    // The expression of a generated column; a non-blank one makes the column generated.
    std::optional<std::string> generated;
    bool generatedStored = false;
    // SQL Server only: the name of the column's existing default constraint, as loaded.
    std::optional<std::string> defaultConstraint;
    bool operator==(const ColumnDef&) const = default;
};
BOOST_DESCRIBE_STRUCT(ColumnDef, (),
                      (original, name, dataType, length, scale, notNull, default_, autoIncrement, comment,
                       collation, unsigned_, onUpdate, generated, generatedStored, defaultConstraint))

struct IndexDef {
    std::optional<std::string> original;
    std::string name;
    std::vector<IndexColumn> columns;
    bool unique = false;
    // A unique constraint rather than an index (PostgreSQL and SQL Server).
    bool constraint = false;
    // The index method, any case: an access method of PostgreSQL; BTREE, HASH, FULLTEXT or
    // SPATIAL for MySQL and MariaDB; CLUSTERED or NONCLUSTERED for SQL Server.
    std::optional<std::string> method;
    // The condition of a partial index (PostgreSQL, SQLite and SQL Server).
    std::optional<std::string> whereClause;
    // MySQL and MariaDB only.
    std::optional<std::string> comment;
    bool operator==(const IndexDef&) const = default;
};
BOOST_DESCRIBE_STRUCT(IndexDef, (),
                      (original, name, columns, unique, constraint, method, whereClause, comment))

struct ForeignKeyDef {
    std::optional<std::string> original;
    std::string name;
    std::vector<std::string> columns;
    std::optional<std::string> refSchema;
    std::string refTable;
    // In the order matching `columns`.
    std::vector<std::string> refColumns;
    // CASCADE, SET NULL, SET DEFAULT, RESTRICT or NO ACTION, any case.
    std::optional<std::string> onDelete;
    std::optional<std::string> onUpdate;
    bool operator==(const ForeignKeyDef&) const = default;
};
BOOST_DESCRIBE_STRUCT(ForeignKeyDef, (),
                      (original, name, columns, refSchema, refTable, refColumns, onDelete, onUpdate))

struct TriggerDef {
    std::optional<std::string> original;
    std::string name;
    // The whole statement that creates the trigger, as the engine reports it.
    std::string definition;
    bool operator==(const TriggerDef&) const = default;
};
BOOST_DESCRIBE_STRUCT(TriggerDef, (), (original, name, definition))

// MySQL and MariaDB only.
struct TableOptions {
    std::optional<std::string> engine;
    std::optional<std::string> charset;
    std::optional<std::string> collation;
    // The next value of the table's auto-increment counter.
    std::optional<std::uint64_t> autoIncrement;
    bool operator==(const TableOptions&) const = default;
};
BOOST_DESCRIBE_STRUCT(TableOptions, (), (engine, charset, collation, autoIncrement))

struct TableDesign {
    // Absent or empty: the table's name is written unqualified.
    std::optional<std::string> schema;
    std::optional<std::string> originalName;
    std::string name;
    std::vector<ColumnDef> columns;
    // The key's column names in key order; empty: no primary key.
    std::vector<std::string> primaryKey;
    // PostgreSQL and SQL Server only.
    std::optional<std::string> primaryKeyName;
    std::vector<IndexDef> indexes;
    std::vector<ForeignKeyDef> foreignKeys;
    std::vector<CheckDef> checks;
    std::vector<TriggerDef> triggers;
    std::optional<std::string> comment;
    TableOptions options;
    bool operator==(const TableDesign&) const = default;
};
BOOST_DESCRIBE_STRUCT(TableDesign, (),
                      (schema, originalName, name, columns, primaryKey, primaryKeyName, indexes, foreignKeys,
                       checks, triggers, comment, options))

}  // namespace quorv::db

namespace quorv::records {

template <>
struct record_traits<db::ColumnDef> {
    static constexpr std::string_view name = "ColumnDef";
    static constexpr rename keys[] = {{"default_", "default"}, {"unsigned_", "unsigned"}};
    static constexpr std::string_view defaults[] = {
        "original",  "name",     "dataType",      "length",          "scale",
        "notNull",   "default_", "autoIncrement", "comment",         "collation",
        "unsigned_", "onUpdate", "generated",     "generatedStored", "defaultConstraint"};
};
template <>
struct record_traits<db::IndexDef> {
    static constexpr std::string_view name = "IndexDef";
    static constexpr std::string_view defaults[] = {"original",   "name",   "columns",     "unique",
                                                    "constraint", "method", "whereClause", "comment"};
};
template <>
struct record_traits<db::ForeignKeyDef> {
    static constexpr std::string_view name = "ForeignKeyDef";
    static constexpr std::string_view defaults[] = {"original", "name",       "columns",  "refSchema",
                                                    "refTable", "refColumns", "onDelete", "onUpdate"};
};
template <>
struct record_traits<db::TriggerDef> {
    static constexpr std::string_view name = "TriggerDef";
    static constexpr std::string_view defaults[] = {"original", "name", "definition"};
};
template <>
struct record_traits<db::TableOptions> {
    static constexpr std::string_view name = "TableOptions";
    static constexpr std::string_view defaults[] = {"engine", "charset", "collation", "autoIncrement"};
};
template <>
struct record_traits<db::TableDesign> {
    static constexpr std::string_view name = "TableDesign";
    static constexpr std::string_view defaults[] = {"schema",     "originalName",   "name",    "columns",
                                                    "primaryKey", "primaryKeyName", "indexes", "foreignKeys",
                                                    "checks",     "triggers",       "comment", "options"};
};

}  // namespace quorv::records

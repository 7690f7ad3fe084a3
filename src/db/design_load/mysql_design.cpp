/*
 * Reads the design of a MySQL or MariaDB table from information_schema. The constructor prepares
 * the queries, next() offers the current one, and read() files its rows and advances. Column rows
 * are held back until the options step, because a column is described relative to the table's
 * collation, which only that step brings. The helpers split type texts, write defaults as SQL and
 * parse 64-bit counters.
 */
#include "db/design_load/mysql_design.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "db/design_load/read_steps.hpp"
#include "db/sql_quote.hpp"
#include "text/ascii.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::db {
namespace {

// The values are positions in queries_, so the constructor must push its texts in this order.
// options has to come directly after columns, since the columns are built there and the later
// steps add to the same design.
enum class MysqlStep : std::size_t { columns, options, indexes, foreign_keys, checks, triggers };

// Changes the bytes a to z only, so the length and any UTF-8 sequences stay as they are.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The first place of the ASCII phrase in the text, ASCII letter case ignored.
std::size_t find_phrase_blind(std::string_view text, std::string_view phrase) {
    // Adding on the left avoids an unsigned wrap when the phrase is longer than the text; the loop
    // then does not run. Only the text is lowered, so the phrase must be given in lower case. The
    // offset found is valid in the text as passed in.
    for (std::size_t i = 0; i + phrase.size() <= text.size(); ++i)
        if (text::ascii_lower(text.substr(i, phrase.size())) == phrase) return i;
    return std::string_view::npos;
}

// The text absent when it is empty.
std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Builds a column from a held row. `table_collation` is absent when the options query gave no row
// or a null, and the column then keeps whatever collation it reports.
ColumnDef mysql_column(Engine engine, const IntrospectionRow& row,
                       const std::optional<std::string>& table_collation) {
    ColumnDef c;
    c.name = row_text_or_empty(row, "name");
    MysqlType type = split_mysql_type(row_text_or_empty(row, "ct"));
    c.dataType = std::move(type.dataType);
    c.length = type.length;
    c.scale = type.scale;
    c.unsigned_ = type.isUnsigned;
    c.notNull = row_text(row, "nullable") == "NO";
    const std::string extra = row_text_or_empty(row, "extra");
    const std::string lower = text::lower_case(extra);
    // MySQL marks an expression default with DEFAULT_GENERATED, which also contains "generated",
    // so that longer word has to be ruled out before the column counts as a generated one.
    if (lower.find("generated") != std::string::npos && lower.find("default_generated") == std::string::npos)
        c.generated = non_empty(row_text(row, "gen"));
    // The 10 is the length of "on update ". With "DEFAULT_GENERATED on update CURRENT_TIMESTAMP"
    // the rest is CURRENT_TIMESTAMP, cut from `extra` and not from `lower` to keep its letter
    // case.
    if (const auto at = find_phrase_blind(extra, "on update "); at != std::string_view::npos)
        c.onUpdate = std::string(text::trim_white_space(std::string_view(extra).substr(at + 10)));
    c.collation = row_text(row, "coll");
    // A collation equal to the table's is inherited, so only a differing one is kept.
    if (c.collation && table_collation && *c.collation == *table_collation) c.collation.reset();
    // A generated column has an expression in place of a default, so this must run after
    // `generated` is set.
    if (!c.generated)
        c.default_ = mysql_column_default(engine, row_text(row, "dflt"), extra, row_text_or_empty(row, "dt"));
    c.autoIncrement = lower.find("auto_increment") != std::string::npos;
    c.comment = non_empty(row_text(row, "comment"));
    c.generatedStored = lower.find("stored") != std::string::npos;
    return c;
}

}  // namespace

MysqlDesignReader::MysqlDesignReader(Engine engine, std::string_view schema, std::string_view table)
    : engine_(engine), schema_(schema), table_(table) {
    // The names are quoted as text literals, not as identifiers, because information_schema holds
    // them as column values to compare with.
    const std::string s = quote_sql_literal(engine, schema);
    const std::string t = quote_sql_literal(engine, table);
    queries_.push_back(
        "SELECT COLUMN_NAME AS name, DATA_TYPE AS dt, COLUMN_TYPE AS ct, IS_NULLABLE AS nullable, "
        "COLUMN_DEFAULT AS dflt, EXTRA AS extra, COLUMN_COMMENT AS comment, COLLATION_NAME AS coll, "
        "GENERATION_EXPRESSION AS gen FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " +
        s + " AND TABLE_NAME = " + t + " ORDER BY ORDINAL_POSITION");
    queries_.push_back(
        "SELECT ENGINE AS eng, TABLE_COLLATION AS coll, AUTO_INCREMENT AS ai, TABLE_COMMENT AS comment FROM "
        "information_schema.TABLES WHERE TABLE_SCHEMA = " +
        s + " AND TABLE_NAME = " + t);
    // SEQ_IN_INDEX delivers the columns of each index in key order, the order in which
    // read_indexes appends them.
    queries_.push_back(
        "SELECT INDEX_NAME AS name, NON_UNIQUE AS nonuniq, COLUMN_NAME AS col, COLLATION AS coll, SUB_PART "
        "AS "
        "part, INDEX_TYPE AS method, INDEX_COMMENT AS comment FROM information_schema.STATISTICS WHERE "
        "TABLE_SCHEMA = " +
        s + " AND TABLE_NAME = " + t + " ORDER BY INDEX_NAME, SEQ_IN_INDEX");
    // KEY_COLUMN_USAGE also lists primary and unique keys; the test for a referenced table leaves
    // only the foreign ones.
    queries_.push_back(
        "SELECT k.CONSTRAINT_NAME AS name, k.COLUMN_NAME AS col, k.REFERENCED_TABLE_SCHEMA AS ref_schema, "
        "k.REFERENCED_TABLE_NAME AS ref_table, k.REFERENCED_COLUMN_NAME AS ref_col, r.UPDATE_RULE AS upd, "
        "r.DELETE_RULE AS del FROM information_schema.KEY_COLUMN_USAGE k JOIN "
        "information_schema.REFERENTIAL_CONSTRAINTS r ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND "
        "r.CONSTRAINT_NAME = k.CONSTRAINT_NAME AND r.TABLE_NAME = k.TABLE_NAME WHERE k.TABLE_SCHEMA = " +
        s + " AND k.TABLE_NAME = " + t +
        " AND k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION");
    // MariaDB's CHECK_CONSTRAINTS view has a TABLE_NAME column to filter on. MySQL's has none, so
    // there the table is found by joining TABLE_CONSTRAINTS on the constraint's name.
    if (engine == Engine::mariadb)
        queries_.push_back(
            "SELECT CONSTRAINT_NAME AS name, CHECK_CLAUSE AS def FROM information_schema.CHECK_CONSTRAINTS "
            "WHERE "
            "CONSTRAINT_SCHEMA = " +
            s + " AND TABLE_NAME = " + t);
    else
        queries_.push_back(
            "SELECT c.CONSTRAINT_NAME AS name, c.CHECK_CLAUSE AS def FROM "
            "information_schema.CHECK_CONSTRAINTS c "
            "JOIN information_schema.TABLE_CONSTRAINTS t ON t.CONSTRAINT_SCHEMA = c.CONSTRAINT_SCHEMA AND "
            "t.CONSTRAINT_NAME = c.CONSTRAINT_NAME WHERE t.TABLE_SCHEMA = " +
            s + " AND t.TABLE_NAME = " + t + " AND t.CONSTRAINT_TYPE = 'CHECK'");
    queries_.push_back(
        "SELECT TRIGGER_NAME AS name, ACTION_TIMING AS timing, EVENT_MANIPULATION AS event, ACTION_STATEMENT "
        "AS "
        "body FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = " +
        s + " AND EVENT_OBJECT_TABLE = " + t + " ORDER BY ACTION_ORDER");
}

std::optional<DesignQuery> MysqlDesignReader::next() {
    if (step_ >= queries_.size()) return std::nullopt;
    // The second field is true for the checks step alone, the one query that may fail without
    // losing the design. As step_ moves only in read(), that step needs its read() call too before
    // the triggers query is offered.
    return DesignQuery{queries_[step_], static_cast<MysqlStep>(step_) == MysqlStep::checks};
}

void MysqlDesignReader::read(const std::vector<IntrospectionRow>& rows) {
    switch (static_cast<MysqlStep>(step_++)) {
        case MysqlStep::columns:
            // The rows are copied because the caller's vector is only lent for this call, while
            // they are needed in the next one.
            column_rows_ = rows;
            break;
        case MysqlStep::options:
            read_options(rows);
            break;
        case MysqlStep::indexes:
            read_indexes(rows);
            break;
        case MysqlStep::foreign_keys:
            read_foreign_keys(rows);
            break;
        case MysqlStep::checks:
            // The clause is taken as the server writes it, with no parentheses removed.
            read_check_rows(design_.checks, rows, [](std::string def) { return def; });
            break;
        case MysqlStep::triggers:
            read_triggers(rows);
            break;
    }
}

TableDesign MysqlDesignReader::take() {
    return std::move(design_);
}

// Finishes two steps at once: it builds the held columns, now that the table's collation is known,
// and then reads the table's own options.
void MysqlDesignReader::read_options(const std::vector<IntrospectionRow>& rows) {
    std::optional<std::string> table_collation;
    if (!rows.empty()) table_collation = row_text(rows.front(), "coll");
    // This runs before the test for empty rows, so the columns are not lost when the options query
    // returns nothing.
    for (const auto& row : column_rows_)
        design_.columns.push_back(mysql_column(engine_, row, table_collation));
    column_rows_.clear();
    if (rows.empty()) return;
    const auto& row = rows.front();
    design_.options.engine = row_text(row, "eng");
    design_.options.collation = table_collation;
    // The character set is the part of the collation before its first "_": utf8mb4_general_ci
    // gives utf8mb4. A name without one, such as binary, is taken whole, since find() then returns
    // npos.
    if (table_collation) design_.options.charset = table_collation->substr(0, table_collation->find('_'));
    design_.options.autoIncrement = row_u64(row, "ai");
    design_.comment = non_empty(row_text(row, "comment"));
}

void MysqlDesignReader::read_indexes(const std::vector<IntrospectionRow>& rows) {
    for (const auto& row : rows) {
        const std::string name = row_text_or_empty(row, "name");
        // The server always names the primary key PRIMARY, so that name is enough to tell it
        // apart, and it is not stored as a key name.
        if (name == "PRIMARY") {
            design_.primaryKey.push_back(row_text_or_empty(row, "col"));
            continue;
        }
        IndexDef& index = index_named(design_.indexes, name, [&] {
            IndexDef made;
            made.name = name;
            // The column says non-unique, so "0" means a unique index.
            made.unique = row_text(row, "nonuniq") == "0";
            if (auto method = row_text(row, "method")) made.method = text::lower_case(*method);
            made.comment = non_empty(row_text(row, "comment"));
            return made;
        });
        // A "D" in COLLATION marks a descending part. SUB_PART is the prefix length, 10 for an
        // index on name(10), and null when the whole column is indexed.
        index.columns.push_back(
            {row_text_or_empty(row, "col"), row_text(row, "coll") == "D", row_u32(row, "part")});
    }
}

void MysqlDesignReader::read_foreign_keys(const std::vector<IntrospectionRow>& rows) {
    // Remembers where this call's entries start, so the loop below touches only those.
    const std::size_t before = design_.foreignKeys.size();
    read_foreign_key_rows(design_.foreignKeys, rows, [](std::optional<std::string> rule) { return rule; });
    // A key into a table of the same schema names no schema.
    for (std::size_t i = before; i < design_.foreignKeys.size(); ++i)
        if (design_.foreignKeys[i].refSchema == schema_) design_.foreignKeys[i].refSchema.reset();
}

// information_schema gives a trigger in pieces, so the statement is put together again: timing
// "BEFORE" and event "INSERT" yield CREATE TRIGGER, the name, BEFORE INSERT ON, the table, FOR
// EACH ROW and the body.
void MysqlDesignReader::read_triggers(const std::vector<IntrospectionRow>& rows) {
    const std::string table = quote_qualified_name(engine_, schema_, table_);
    for (const auto& row : rows) {
        const std::string name = row_text_or_empty(row, "name");
        std::string definition = "CREATE TRIGGER " + quote_sql_ident(engine_, name) + " " +
                                 row_text_or_empty(row, "timing") + " " + row_text_or_empty(row, "event") +
                                 " ON " + table + " FOR EACH ROW " + row_text_or_empty(row, "body");
        design_.triggers.push_back({std::nullopt, name, std::move(definition)});
    }
}

MysqlType split_mysql_type(std::string_view column_type) {
    const std::string lower = text::lower_case(column_type);
    MysqlType type;
    type.isUnsigned = lower.find(" unsigned") != std::string::npos;
    // The base name ends at the first blank or parenthesis, so "decimal(10,2) unsigned" gives
    // decimal and "int unsigned" gives int.
    const std::string base = lower.substr(0, lower.find_first_of(" ("));
    // The parentheses of enum and set hold values, not sizes, and the values' letter case matters,
    // so the text comes from column_type and not from the lowered copy.
    if (base == "enum" || base == "set") {
        std::string_view text = column_type;
        text = text.substr(0, find_phrase_blind(text, " unsigned"));
        type.dataType = std::string(text::trim_white_space(text));
        type.isUnsigned = false;
        return type;
    }
    type.dataType = base;
    const auto open = lower.find('(');
    // Without "(" there is nothing to look for, and the sizes stay absent. For "decimal(10,2)" the
    // positions are 7 and 12, so the four characters "10,2" go to type_size.
    const auto close = open == std::string::npos ? std::string::npos : lower.find(')', open);
    if (close != std::string::npos) {
        const TypeSize size = type_size(std::string_view(lower).substr(open + 1, close - open - 1));
        type.length = size.length;
        type.scale = size.scale;
    }
    return type;
}

std::optional<std::string> mysql_column_default(Engine engine, const std::optional<std::string>& value,
                                                std::string_view extra, std::string_view data_type) {
    if (!value) return std::nullopt;
    if (engine == Engine::mariadb) {
        // Only the bare word means no default; a text default that reads NULL comes with its
        // quotes and does not match.
        if (*value == "NULL") return std::nullopt;
        return value;
    }
    const bool expression = ascii_upper(extra).find("DEFAULT_GENERATED") != std::string::npos;
    if (!expression) {
        static constexpr std::array<std::string_view, 11> kNumeric = {
            "int",     "integer", "tinyint", "smallint", "mediumint", "bigint",
            "decimal", "numeric", "float",   "double",   "bit"};
        // Numbers stay bare while other values become literals: 0 on an int stays 0, abc on a
        // varchar becomes 'abc'. `data_type` must be the plain lower-case DATA_TYPE, as "int
        // unsigned" would not be found here.
        if (std::find(kNumeric.begin(), kNumeric.end(), data_type) != kNumeric.end()) return value;
        return quote_sql_literal(Engine::mysql, *value);
    }
    // The upper-case copy serves the comparison only; the value returned keeps its spelling.
    // CURRENT_TIMESTAMP(6) passes unchanged, uuid() becomes (uuid()).
    const std::string upper = ascii_upper(*value);
    if (upper.starts_with("CURRENT_TIMESTAMP") || upper.starts_with("NOW(")) return value;
    return "(" + *value + ")";
}

std::optional<std::uint64_t> row_u64(const IntrospectionRow& row, std::string_view key) {
    auto text = row_text(row, key);
    if (!text) return std::nullopt;
    std::string_view digits = std::string_view(*text).substr(0, text->find('.'));
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Catches an empty value, a lone "+" and a text such as ".5", which would otherwise be read as
    // 0.
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a last
        // digit 5 still fits and gives the largest 64-bit number; a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace quorv::db

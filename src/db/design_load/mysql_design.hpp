// The design of a MySQL or MariaDB table from information_schema: its columns, the table's options
// and comment, the indexes (the primary key among them), foreign keys, checks and triggers, six
// queries in that order. The two engines differ in the checks' query and in how a column's default
// is written; a failing checks query leaves the design without checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/design_load/reader.hpp"
#include "db/engine.hpp"

namespace quorv::db {

class MysqlDesignReader final : public DesignReader {
  public:
    // `engine` is mysql or mariadb; `schema` the database read (empty when none was asked for).
    MysqlDesignReader(Engine engine, std::string_view schema, std::string_view table);
    std::optional<DesignQuery> next() override;
    void read(const std::vector<IntrospectionRow>& rows) override;
    TableDesign take() override;

  private:
    void read_options(const std::vector<IntrospectionRow>& rows);
    void read_indexes(const std::vector<IntrospectionRow>& rows);
    void read_foreign_keys(const std::vector<IntrospectionRow>& rows);
    void read_triggers(const std::vector<IntrospectionRow>& rows);

    Engine engine_;
    std::string schema_;
    std::string table_;
    std::vector<std::string> queries_;
    std::size_t step_ = 0;
    TableDesign design_;
    std::vector<IntrospectionRow> column_rows_;
};

struct MysqlType {
    std::string dataType;
    std::optional<std::uint32_t> length;
    std::optional<std::uint32_t> scale;
    bool isUnsigned = false;
    bool operator==(const MysqlType&) const = default;
};

// A COLUMN_TYPE text such as "int(10) unsigned", "decimal(10,2)" or "enum('a','b')": the base name
// lower-cased with the numbers in its parentheses; enum and set keep their whole text as written.
MysqlType split_mysql_type(std::string_view column_type);

// The default as the design writes it. MariaDB reports expressions and quoted texts already ("NULL"
// is none); MySQL reports a text bare, so any non-numeric type's default is quoted, and an
// expression (DEFAULT_GENERATED in `extra`) is parenthesised unless it is CURRENT_TIMESTAMP or NOW(.
std::optional<std::string> mysql_column_default(Engine engine, const std::optional<std::string>& value,
                                                std::string_view extra, std::string_view data_type);

// The value cut before its first ".", read as "+" and decimal digits within 64 bits; nothing for
// anything else.
std::optional<std::uint64_t> row_u64(const IntrospectionRow& row, std::string_view key);

}  // namespace quorv::db

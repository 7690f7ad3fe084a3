// The design of a SQL Server table from the sys catalogue views: its columns, the primary key and
// indexes, foreign keys, checks, triggers and the table's MS_Description, six queries in that
// order, every one naming the table by one OBJECT_ID expression.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/design_load/reader.hpp"

namespace quorv::db {

class MssqlDesignReader final : public DesignReader {
  public:
    // `schema` is the one read ("dbo" when the caller asked for none).
    MssqlDesignReader(std::string_view schema, std::string_view table);
    std::optional<DesignQuery> next() override;
    void read(const std::vector<IntrospectionRow>& rows) override;
    TableDesign take() override;

  private:
    void read_indexes(const std::vector<IntrospectionRow>& rows);
    void read_foreign_keys(const std::vector<IntrospectionRow>& rows);

    std::vector<std::string> queries_;
    std::size_t step_ = 0;
    TableDesign design_;
};

// The server's description of a referential action as the design writes it: "_" becomes a blank,
// and NO ACTION (like an absent one) is no action.
std::optional<std::string> mssql_referential_action(const std::optional<std::string>& description);

}  // namespace quorv::db

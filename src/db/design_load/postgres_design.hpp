// The design of a PostgreSQL table from the server's catalogue: its columns, primary key and
// unique constraints, the indexes no constraint owns, foreign keys, checks, triggers and the
// table's comment, seven queries in that order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/design_load/reader.hpp"

namespace quorv::db {

class PgDesignReader final : public DesignReader {
  public:
    // `schema` is the one read ("public" when the caller asked for none).
    PgDesignReader(std::string_view schema, std::string_view table);
    std::optional<DesignQuery> next() override;
    void read(const std::vector<IntrospectionRow>& rows) override;
    TableDesign take() override;

  private:
    std::vector<std::string> queries_;
    std::size_t step_ = 0;
    TableDesign design_;
    // The unique constraints, listed after the plain indexes once those are read.
    std::vector<IndexDef> unique_constraints_;
};

// The type's display name from its udt name: a leading "_" (an array) becomes a trailing "[]";
// int2, int4, int8, bool, float4, float8 and bpchar get their SQL names, others stay as they are.
std::string pg_type_name(std::string_view udt);

// The condition of a pg_get_constraintdef text: without CHECK, a trailing NOT VALID and one outer
// pair of parentheses (not matched against each other), trimmed.
std::string pg_check_expression(std::string_view definition);

}  // namespace quorv::db

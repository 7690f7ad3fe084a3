// The design of a SQLite table from its main database: the stored CREATE TABLE text, the
// columns of pragma_table_xinfo, the indexes of pragma_index_list (each with its own
// pragma_index_xinfo query and the condition of its stored CREATE INDEX text), the foreign keys of
// pragma_foreign_key_list, the checks of the CREATE text and the stored triggers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/design_load/reader.hpp"

namespace quorv::db {

class SqliteDesignReader final : public DesignReader {
  public:
    explicit SqliteDesignReader(std::string_view table);
    std::optional<DesignQuery> next() override;
    void read(const std::vector<IntrospectionRow>& rows) override;
    TableDesign take() override;

  private:
    enum class Step {
        create_text,
        columns,
        index_list,
        index_texts,
        index_columns,
        foreign_keys,
        triggers,
        done
    };
    void read_columns(const std::vector<IntrospectionRow>& rows);
    void read_foreign_keys(const std::vector<IntrospectionRow>& rows);
    // Moves to the next listed index that is not the primary key's, or past the indexes.
    void seek_index();

    std::string table_;
    std::string literal_;
    Step step_ = Step::create_text;
    TableDesign design_;
    std::string create_sql_;
    std::vector<IntrospectionRow> index_list_;
    std::vector<IntrospectionRow> index_texts_;
    std::size_t index_at_ = 0;
};

// The columns of index rows ("name", "descending"): a name absent for an expression reads as the
// empty text, descending when "descending" is exactly "1", no prefix length.
std::vector<IndexColumn> index_columns_from_rows(const std::vector<IntrospectionRow>& rows);

}  // namespace quorv::db

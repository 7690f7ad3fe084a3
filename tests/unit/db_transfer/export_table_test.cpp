// A table's export over a connection whose table another session writes to between statements:
// the file holds one picture of the table, every row once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/export/export.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db {
namespace {

// A table of numbered rows; after every statement another session deletes its first row. Reads
// with LIMIT and OFFSET get that slice of the rows as they are then.
class BusyTableConn final : public SqlConn {
  public:
    explicit BusyTableConn(int rows) {
        for (int i = 1; i <= rows; ++i) rows_.push_back(i);
    }

    ConnKind kind() const override { return ConnKind::sqlite; }
    bool usable() const override { return true; }
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override {
        ++statements;
        std::size_t from = 0;
        std::size_t count = rows_.size();
        if (const auto at = sql.find(" LIMIT "); at != std::string_view::npos) {
            std::istringstream words{std::string(sql.substr(at))};
            std::string limit;
            std::string offset;
            words >> limit >> count >> offset >> from;
        }
        sink.begin({ResultColumn{"n", "integer"}});
        std::vector<Row> batch;
        for (std::size_t i = from; i < rows_.size() && i < from + count && batch.size() < sink.room(); ++i)
            batch.push_back({std::to_string(rows_[i])});
        co_await sink.rows(std::move(batch));
        if (!rows_.empty()) rows_.erase(rows_.begin());
        co_return Result<void>{};
    }

    int statements = 0;

  private:
    std::vector<int> rows_;
};

TEST(ExportTable, ATableWrittenToMeanwhileIsReadInOneStatementWithEveryRowOnce) {
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("quorv-export-table-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "t.csv").string();

    runtime::Runtime rt{1};
    BusyTableConn conn(12000);
    auto file = ExportFile::create(path);
    ASSERT_TRUE(file) << file.error().message;
    const ExportSource source{.table = "\"t\"", .query = std::nullopt};
    const auto written = rt.block_on(export_rows(conn, Engine::sqlite, source, ExportFormat::csv, *file));
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 12000u);
    EXPECT_EQ(conn.statements, 1);

    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string want = "n\r\n";
    for (int i = 1; i <= 12000; ++i) want += std::to_string(i) + "\r\n";
    EXPECT_EQ(text, want);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorv::db

// Every engine has its record, and every record says everything the code reads of it.
#include <gtest/gtest.h>

#include <boost/describe/enum.hpp>
#include <boost/mp11/algorithm.hpp>

#include <set>
#include <string>
#include <vector>

#include "db/engine_record.hpp"
#include "records/records.hpp"

namespace engine_record_test {

using quorv::db::Engine;
using quorv::db::EngineRecord;

std::vector<Engine> every_engine() {
    std::vector<Engine> engines;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<Engine>>(
        [&](auto d) { engines.push_back(d.value); });
    return engines;
}

TEST(EngineRecord, EveryEngineHasItsOwnCompleteRecord) {
    const std::vector<Engine> engines = every_engine();
    ASSERT_EQ(engines.size(), quorv::db::engine_count);
    std::set<std::string_view> products;
    for (Engine engine : engines) {
        const std::string name = quorv::records::to_json(engine);
        const EngineRecord& record = quorv::db::engine_record(engine);
        EXPECT_EQ(record.engine, engine) << name;
        EXPECT_FALSE(record.product.empty()) << name;
        EXPECT_FALSE(record.log_name.empty()) << name;
        EXPECT_TRUE(products.insert(record.product).second) << name;
        ASSERT_NE(record.binary_type, nullptr) << name;
        ASSERT_NE(record.objects_sql, nullptr) << name;
        ASSERT_NE(record.definition_sql, nullptr) << name;
        ASSERT_NE(record.kill_sql, nullptr) << name;
        ASSERT_NE(record.rename_table_sql, nullptr) << name;
        ASSERT_NE(record.drop_index_sql, nullptr) << name;
        EXPECT_FALSE(record.statement_terminator.empty()) << name;
        if (!record.sql) continue;
        // Every SQL engine can be browsed and described.
        EXPECT_TRUE(record.server_info_sql) << name;
        EXPECT_FALSE(record.objects_sql(engine, "s").empty()) << name;
        EXPECT_TRUE(record.definition_sql(engine, "s", "t", "view")) << name;
        // A file has no port; a server has one, and then a default database or USE.
        EXPECT_EQ(record.local_file, record.default_port == 0) << name;
        if (record.default_port == 0) {
            EXPECT_TRUE(record.only_database) << name;
        } else {
            EXPECT_TRUE(!record.unnamed_database.empty() || record.use_database) << name;
        }
        // An engine that numbers its sessions can stop their statements.
        if (record.server_id_sql) {
            EXPECT_TRUE(record.kill_sql(7, true)) << name;
        }
    }
}

}  // namespace engine_record_test

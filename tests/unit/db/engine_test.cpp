// The engine's JSON texts and their order.
#include <gtest/gtest.h>

#include <string>

#include "db/engine.hpp"
#include "records/records.hpp"

namespace engine_test {

using quorv::db::Engine;

TEST(Engine, JsonTextsInOrder) {
    struct Case {
        Engine engine;
        int position;
        std::string json;
    } cases[] = {
        {Engine::postgres, 0, "\"postgres\""}, {Engine::mysql, 1, "\"mysql\""},
        {Engine::mariadb, 2, "\"mariadb\""},   {Engine::sqlite, 3, "\"sqlite\""},
        {Engine::mssql, 4, "\"mssql\""},       {Engine::redis, 5, "\"redis\""},
    };
    for (const Case& c : cases) {
        // The numeric values are pinned as well, so reordering the engines or inserting one in the
        // middle fails here.
        EXPECT_EQ(static_cast<int>(c.engine), c.position);
        EXPECT_EQ(quorv::records::to_json(c.engine), c.json);
        auto back = quorv::records::from_json<Engine>(c.json);
        ASSERT_TRUE(back) << c.json;
        EXPECT_EQ(*back, c.engine);
    }
    // An object with the engine's name as its key and null as its value reads as the same engine
    // as the plain string.
    auto unit_form = quorv::records::from_json<Engine>(R"({"mssql":null})");
    ASSERT_TRUE(unit_form);
    EXPECT_EQ(*unit_form, Engine::mssql);
    // Names must match exactly: the longer spelling is not accepted as another name for
    // "postgres".
    EXPECT_FALSE(quorv::records::from_json<Engine>("\"postgresql\""));
}

TEST(Engine, MySqlFamily) {
    EXPECT_TRUE(quorv::db::is_mysql_family(Engine::mysql));
    EXPECT_TRUE(quorv::db::is_mysql_family(Engine::mariadb));
    // With the two above, these four cover the six engines listed in the first test.
    for (Engine e : {Engine::postgres, Engine::sqlite, Engine::mssql, Engine::redis})
        EXPECT_FALSE(quorv::db::is_mysql_family(e));
}

}  // namespace engine_test

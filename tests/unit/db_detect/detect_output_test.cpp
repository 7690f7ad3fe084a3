// Reading the listing's output: container and listener sections, the duplicate rule, engines by
// image, process name and port, labels, output captured from this machine's own `ss`, and the
// records' JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/detect/detect_output.hpp"
#include "records/records.hpp"

namespace quorv::db {
namespace {

using records::to_json;

std::string fixture(const char* name) {
    std::ifstream in(std::string(QUORV_DETECT_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string json_of(const std::vector<DetectedDatabase>& list) {
    return to_json(list);
}

TEST(DetectOutput, ListingCommandIsTheFixedText) {
    EXPECT_EQ(kDetectListingCommand.size(), 119u);
    EXPECT_EQ(kDetectListingCommand,
              "ss -Hltnp 2>/dev/null; echo '@@DOCKER'; docker ps --format "
              "'{{.Names}}\x09{{.Image}}\x09{{.Ports}}' 2>/dev/null; echo '@@END'");
}

TEST(DetectOutput, RecordJsonKeepsFieldOrderAndNull) {
    EXPECT_EQ(to_json(DetectedDatabase{Engine::mariadb, "127.0.0.1", 3306, std::nullopt}),
              R"({"engine":"mariadb","host":"127.0.0.1","port":3306,"label":null})");
    EXPECT_EQ(to_json(DetectedDatabase{Engine::redis, "10.0.0.5", 65535, std::string("cache \"1\"")}),
              R"({"engine":"redis","host":"10.0.0.5","port":65535,"label":"cache \"1\""})");
}

TEST(DetectOutput, EnginesByName) {
    struct Case {
        const char* name;
        std::optional<Engine> engine;
    };
    const Case cases[] = {
        {"MariaDB-Server", Engine::mariadb},
        {"percona-server", Engine::mysql},
        {"mysqld", Engine::mysql},
        {"timescaledb-ha", Engine::postgres},
        {"postgis/postgis:16", Engine::postgres},
        {"supabase/postgres", Engine::postgres},
        {"sqlservr", Engine::mssql},
        {"mcr.microsoft.com/azure-sql-edge", Engine::mssql},
        {"mcr.microsoft.com/mssql/server", Engine::mssql},
        {"SQL-Server", Engine::mssql},
        {"keydb", Engine::redis},
        {"valkey-server", Engine::redis},
        {"redis-server", Engine::redis},
        {"mongo", std::nullopt},
        {"mariadb-mysql-proxy", Engine::mariadb},
        {"", std::nullopt},
        {"POSTGRES", Engine::postgres},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_from_process_name(c.name), c.engine) << c.name;
}

TEST(DetectOutput, MysqlFlavourByGreeting) {
    EXPECT_EQ(mysql_flavor_from_greeting(std::string("\x5b\0\0\0\x0a"
                                                     "5.5.5-10.11.6-MariaDB-0+deb12u1\0",
                                                     37)),
              Engine::mariadb);
    EXPECT_EQ(mysql_flavor_from_greeting(std::string("\x4a\0\0\0\x0a"
                                                     "8.0.36\0",
                                                     12)),
              Engine::mysql);
    EXPECT_EQ(mysql_flavor_from_greeting("\xff\xfe MARIADB"), Engine::mariadb);
    EXPECT_EQ(mysql_flavor_from_greeting(""), Engine::mysql);
}

TEST(DetectOutput, ContainersComeFirstAndDuplicatesAreDropped) {
    const std::string out =
        "LISTEN 0 244 127.0.0.1:5432 0.0.0.0:* users:((\"postgres\",pid=10,fd=6))\n"
        "LISTEN 0 244 [::1]:5432 [::]:* users:((\"postgres\",pid=10,fd=5))\n"
        "@@DOCKER\n"
        "pg-main\tpostgres:16\t0.0.0.0:5432->5432/tcp, :::5432->5432/tcp\n"
        "@@END\n";
    EXPECT_EQ(json_of(parse_detect_output(out)),
              R"([{"engine":"postgres","host":"127.0.0.1","port":5432,"label":"pg-main"}])");
}

TEST(DetectOutput, ContainerMappings) {
    struct Case {
        const char* line;
        const char* json;
    };
    const Case cases[] = {
        // Nothing published.
        {"web\tpostgres:16\t5432/tcp", "[]"},
        // An image no rule names: the engine of the container port.
        {"x\tacme/db:1\t0.0.0.0:15432->5432/tcp",
         R"([{"engine":"postgres","host":"127.0.0.1","port":15432,"label":"x"}])"},
        {"x\tacme/db:1\t0.0.0.0:18080->8080/tcp", "[]"},
        {"x\tacme/db:1\t0.0.0.0:18080->+6379/tcp",
         R"([{"engine":"redis","host":"127.0.0.1","port":18080,"label":"x"}])"},
        // A published host address is kept; a port range is no port.
        {"c\tredis:7\t192.168.1.5:6380->6379/tcp, 0.0.0.0:7000-7001->7000-7001/tcp",
         R"([{"engine":"redis","host":"192.168.1.5","port":6380,"label":"c"}])"},
        // Fewer than two TABs.
        {"c\tredis:7", "[]"},
        // A third TAB ends the ports.
        {"m\tmariadb:11\t127.0.0.1:3307->3306/tcp\textra, 0.0.0.0:1->3306/tcp",
         R"([{"engine":"mariadb","host":"127.0.0.1","port":3307,"label":"m"}])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_of(parse_detect_output(std::string("@@DOCKER\n") + c.line + "\n@@END\n")), c.json)
            << c.line;
    }
}

TEST(DetectOutput, ListenerLines) {
    struct Case {
        const char* line;
        const char* json;
    };
    const Case cases[] = {
        {"LISTEN 0 511 0.0.0.0:6379 0.0.0.0:*",
         R"([{"engine":"redis","host":"127.0.0.1","port":6379,"label":null}])"},
        {"LISTEN 0 511 0.0.0.0:8080 0.0.0.0:*", "[]"},
        {"LISTEN 0 80 192.168.1.5:3306 0.0.0.0:* users:((\"mysqld\",pid=7,fd=20))",
         R"([{"engine":"mysql","host":"192.168.1.5","port":3306,"label":"mysqld"}])"},
        {"LISTEN 0 4096 127.0.0.53%lo:53 0.0.0.0:* users:((\"systemd-resolve\",pid=5,fd=14))", "[]"},
        // A process name without an engine falls back to the port.
        {"LISTEN 0 5 0.0.0.0:5433 0.0.0.0:* users:((\"python3\",pid=9,fd=3))",
         R"([{"engine":"postgres","host":"127.0.0.1","port":5433,"label":"python3"}])"},
        // The process text of several fields, joined with blanks; an unterminated name runs to the end.
        {"LISTEN 0 5 *:16379 *:* users:((\"my redis\",pid=9,fd=3))",
         R"([{"engine":"redis","host":"127.0.0.1","port":16379,"label":"my redis"}])"},
        {"LISTEN 0 5 *:16379 *:* users:((\"keydb",
         R"([{"engine":"redis","host":"127.0.0.1","port":16379,"label":"keydb"}])"},
        // No process text: label null, and no engine for an unknown port.
        {"LISTEN 0 5 *:16379 *:* users:(nothing)", "[]"},
        {"LISTEN 0 5 *:*", "[]"},
        {"0 5 0.0.0.0:5432", "[]"},
        {"@@END", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_of(parse_detect_output(c.line)), c.json) << c.line;
}

TEST(DetectOutput, SectionsAndLineEndings) {
    // No container section: every line is a listener line ("@@END" among them, skipped).
    EXPECT_EQ(json_of(parse_detect_output("@@END\r\n  LISTEN 0 5 0.0.0.0:1433 0.0.0.0:*  \r\n\r\n")),
              R"([{"engine":"mssql","host":"127.0.0.1","port":1433,"label":null}])");
    // What follows "@@END" is ignored; a container section without it runs to the end.
    EXPECT_EQ(json_of(parse_detect_output("@@DOCKER\r\n@@END\nc\tredis\t0.0.0.0:6379->6379/tcp\n")), "[]");
    EXPECT_EQ(json_of(parse_detect_output("@@DOCKER\nc\tredis\t0.0.0.0:6379->6379/tcp")),
              R"([{"engine":"redis","host":"127.0.0.1","port":6379,"label":"c"}])");
    EXPECT_EQ(json_of(parse_detect_output("")), "[]");
}

// Captured from `ss -Hltnp` on this machine against listeners started for it (processes named
// postgres, redis-server and mariadbd, plain python ones, and sshd), with ss's trailing blanks.
TEST(DetectOutput, RealSsCapture) {
    const std::string listing = fixture("ss-listeners.txt");
    ASSERT_FALSE(listing.empty());
    const std::string docker =
        "@@DOCKER\nqa-redis\tredis:7-alpine\t0.0.0.0:46379->6379/tcp, :::46379->6379/tcp\n@@END\n";
    EXPECT_EQ(json_of(parse_detect_output(listing + docker)),
              R"([{"engine":"redis","host":"127.0.0.1","port":46379,"label":"qa-redis"},)"
              R"({"engine":"mariadb","host":"127.0.0.1","port":43306,"label":"mariadbd"},)"
              R"({"engine":"postgres","host":"127.0.0.1","port":45432,"label":"postgres"},)"
              R"({"engine":"redis","host":"127.0.0.1","port":6379,"label":"python3.11"}])");
}

}  // namespace
}  // namespace quorv::db

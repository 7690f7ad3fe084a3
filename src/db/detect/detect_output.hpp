// Reading what the listing command printed on a host into the database servers it shows, and
// telling engines apart by process or image name and MariaDB from MySQL by a server's greeting.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "db/detect/detected.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// Containers first (one entry per published port mapping), then listeners; never two entries of
// the same host text and port (the first wins). Lines it cannot use are skipped; it never fails.
std::vector<DetectedDatabase> parse_detect_output(std::string_view output);

// The first rule whose words occur in the lower-cased name: mariadb; mysql, percona; postgres,
// postgis, timescale, supabase; sqlservr, mssql, sql-server, azure-sql-edge; redis, valkey, keydb.
std::optional<Engine> engine_from_process_name(std::string_view name);

// MariaDB when the lower-cased greeting (bad UTF-8 replaced) names it, else MySQL.
Engine mysql_flavor_from_greeting(std::string_view greeting);

}  // namespace quorv::db

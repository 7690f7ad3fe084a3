// The result columns of a MySQL/MariaDB result, as Connector/C describes them.
#pragma once

#include <mysql.h>

#include <span>
#include <string>
#include <vector>

#include "db/result.hpp"

namespace quorv::db {

// The lower-case name of a column's type, from its protocol type, its flags and its character set
// (63 is binary): "bigint unsigned", "varchar", "varbinary", "tinyblob", "text", "datetime",
// "boolean" for a one-digit signed tinyint, "decimal", "json"...
std::string mysql_type_name(const MYSQL_FIELD& field);

// One column per field, in order: its name (the alias when it has one) and its type name.
std::vector<ResultColumn> mysql_result_columns(std::span<const MYSQL_FIELD> fields);

}  // namespace quorv::db

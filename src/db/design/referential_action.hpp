// SQL Server's catalogue names referential actions NO_ACTION, CASCADE, SET_NULL and SET_DEFAULT;
// a foreign key of a table design holds them in SQL's wording, and nothing for NO ACTION.
#pragma once

#include <optional>
#include <string>

namespace quorv::db {

// Every underscore becomes a blank; the exact text "NO ACTION" then gives nothing.
std::optional<std::string> referential_action_text(std::optional<std::string> action);

}  // namespace quorv::db

/*
 * Puts catalogue action names into SQL wording: SET_NULL gives "SET NULL", while NO_ACTION and an
 * absent value give nothing.
 */
#include "db/design/referential_action.hpp"

#include <algorithm>

namespace quorv::db {

std::optional<std::string> referential_action_text(std::optional<std::string> action) {
    if (!action) return std::nullopt;
    std::replace(action->begin(), action->end(), '_', ' ');
    if (*action == "NO ACTION") return std::nullopt;
    return action;
}

}  // namespace quorv::db

// The starting text of a new recipe: a commented header that explains itself, with the id and
// the name put in as given.
#pragma once

#include <string>
#include <string_view>

namespace quorv::recipe {

std::string recipe_template(std::string_view id, std::string_view name);

}  // namespace quorv::recipe

// Every event the back end sends to the page, as the areas declare them (<area>/events.hpp, named
// in src/ipc/<area>/area.cmake): `kDeclared`, written from the declarations. The contract generator
// writes the page's event map from it, and the application's emitter refuses a name that fits none
// of it. A new event is declared in its area's events header, and a new header in its area.cmake.
#pragma once

#include <span>
#include <string_view>
#include <tuple>

#include "ipc/declared_events.hpp"

namespace quorv::ipc::events {

// The names and name patterns of kDeclared, in its order.
std::span<const std::string_view> declared_patterns();

// True when `name` is a declared event's name or fits a declared pattern.
bool is_declared_event(std::string_view name);

}  // namespace quorv::ipc::events

# The recipe commands (library, preview, template, run text, registry).
quorv_module(ipc_recipe
  SOURCES recipe/recipe_commands.cpp
  DEPS quorv_runtime quorv_state quorv_recipe quorv_records Boost::json)
quorv_ipc_area(LIBRARIES quorv_ipc_recipe
  HEADERS ipc/recipe/entries.hpp
  LISTS recipe_cmd::kEntries)

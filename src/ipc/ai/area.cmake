# The AI chat commands.
quorv_module(ipc_ai
  SOURCES ai/ai_commands.cpp
  DEPS quorv_ai quorv_settings quorv_dispatch quorv_state quorv_runtime quorv_text)
quorv_ipc_area(LIBRARIES quorv_ipc_ai
  HEADERS ipc/ai/entries.hpp
  LISTS ai_cmd::kEntries)

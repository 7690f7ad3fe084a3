# Dragging remote files out of the window and the drag picture.
quorv_module(ipc_dragout
  SOURCES dragout/dragout_commands.cpp
  DEPS quorv_dispatch quorv_runtime quorv_state quorv_state_ssh quorv_dragout quorv_desktop quorv_records)
quorv_ipc_area(LIBRARIES quorv_ipc_dragout
  HEADERS ipc/dragout/entries.hpp
  LISTS dragout_cmd::kEntries)

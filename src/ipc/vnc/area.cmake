# The VNC commands: connect (password from the password manager, re-attach), inputs, acknowledgements
# and disconnects.
quorv_module(ipc_vnc
  SOURCES vnc/vnc_commands.cpp vnc/sessions_slot.cpp
  DEPS quorv_dispatch quorv_state quorv_vnc quorv_sessions quorv_session_refs quorv_pwmanager_resolve quorv_pwmanager_unlock
       quorv_tunnel_route quorv_state_ssh
       quorv_logging quorv_records)
quorv_ipc_area(LIBRARIES quorv_ipc_vnc
  HEADERS ipc/vnc/entries.hpp
  LISTS vnc_cmd::kEntries
  EVENT_HEADERS vnc/events.hpp
  EVENTS vnc::events::kAll)

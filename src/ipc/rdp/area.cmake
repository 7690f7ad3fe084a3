# The remote-desktop commands: connect (session start, event pump, certificate question), input,
# acknowledgement, resize and disconnect, and the main window's full screen for a remote desktop.
quorv_module(ipc_rdp
  SOURCES rdp/rdp_commands.cpp rdp/start.cpp rdp/pump.cpp rdp/certificate_question.cpp rdp/rdp_status.cpp
          rdp/window_fullscreen.cpp
  DEPS quorv_dispatch quorv_state quorv_rdp quorv_frames quorv_sessions quorv_session_refs quorv_pwmanager_resolve quorv_ssh_hostkeys
       quorv_logging quorv_records quorv_desktop)
quorv_ipc_area(LIBRARIES quorv_ipc_rdp
  HEADERS ipc/rdp/entries.hpp
  LISTS rdp_cmd::kEntries
  EVENT_HEADERS rdp/page_events.hpp
  EVENTS rdp::events::kAll)

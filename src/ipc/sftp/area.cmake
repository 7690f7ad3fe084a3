# The file browser's commands: the connection, the browsing ones, and (a library of their own) the
# transfers and the archives (uploads, downloads, archive runs and cancel).
quorv_module(ipc_sftp
  SOURCES sftp/browser_commands.cpp sftp/home_command.cpp
  DEPS quorv_dispatch quorv_state quorv_sftp quorv_logging quorv_records quorv_text quorv_ipc_container Boost::json)
quorv_module(ipc_sftp_transfer
  SOURCES sftp/transfer_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_sftp quorv_ipc_hooks quorv_ipc_plugin quorv_crypto quorv_logging quorv_records quorv_text Boost::json)
quorv_ipc_area(LIBRARIES quorv_ipc_sftp quorv_ipc_sftp_transfer
  HEADERS ipc/sftp/entries.hpp ipc/sftp/transfer_entries.hpp
  LISTS sftp_cmd::kEntries sftp_cmd::kTransferEntries
  EVENT_HEADERS sftp/events.hpp ipc/sftp/browser_events.hpp
  EVENTS sftp::events::kAll ipc::sftp_cmd::events::kAll)

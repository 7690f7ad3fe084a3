# The plug-in marketplace commands (feed, registry address, install, uninstall).
quorv_module(ipc_marketplace
  SOURCES marketplace/slot.cpp marketplace/marketplace_commands.cpp marketplace/address_commands.cpp
  DEPS quorv_plugin_marketplace quorv_ipc_plugin quorv_plugin quorv_settings quorv_runtime
       quorv_state quorv_logging Boost::json)
quorv_ipc_area(LIBRARIES quorv_ipc_marketplace
  HEADERS ipc/marketplace/entries.hpp
  LISTS marketplace_cmd::kEntries)

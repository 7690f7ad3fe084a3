# The password-manager commands: settings, status, listing and test, passphrase answers.
# Each command file registers its own entries header in ipc/command_table.cpp.
quorv_module(ipc_pwmanager
  SOURCES
    pwmanager/settings_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_pwmanager_config quorv_records quorv_logging
       $<TARGET_NAME_IF_EXISTS:quorv_settings>)
list(APPEND QUORV_IPC_AREA_MODULES quorv_ipc_pwmanager)

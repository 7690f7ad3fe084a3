# The password-manager commands: settings, status, listing and test, passphrase answers.
# Each command file registers its own entries header in ipc/command_table.cpp.
quorv_module(ipc_pwmanager
  SOURCES
    pwmanager/settings_commands.cpp
    pwmanager/list_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_prompts quorv_pwmanager_config quorv_pwmanager_runner quorv_pwmanager_listing
       quorv_pwmanager_unlock quorv_pwmanager_resolve quorv_settings quorv_records quorv_logging)
list(APPEND QUORV_IPC_AREA_MODULES quorv_ipc_pwmanager)

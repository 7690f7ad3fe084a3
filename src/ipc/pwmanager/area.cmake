# The password-manager commands: settings, status, listing and test, passphrase answers.
quorv_module(ipc_pwmanager
  SOURCES
    pwmanager/settings_commands.cpp
    pwmanager/list_commands.cpp
  DEPS quorv_state quorv_prompts quorv_pwmanager_config quorv_pwmanager_runner quorv_pwmanager_listing
       quorv_pwmanager_unlock quorv_pwmanager_resolve quorv_logging)
quorv_ipc_area(LIBRARIES quorv_ipc_pwmanager
  HEADERS ipc/pwmanager/settings_entries.hpp ipc/pwmanager/list_entries.hpp
  LISTS pwmanager_cmd::kSettingsEntries pwmanager_cmd::kListEntries)

# The Ansible commands: projects with their inventory, the project files, roles, collections and
# vault files, and the execution engines.
quorv_module(ipc_ansible
  SOURCES ansible/frame.cpp ansible/project_commands.cpp ansible/file_commands.cpp ansible/engine_commands.cpp
          ansible/run_commands.cpp
  DEPS quorv_ansible quorv_dispatch quorv_state quorv_devops quorv_toolchain quorv_ssh_base quorv_ssh_client quorv_crypto quorv_runtime
       quorv_records fmt::fmt)
quorv_ipc_area(LIBRARIES quorv_ipc_ansible
  HEADERS ipc/ansible/entries.hpp
  LISTS ansible_cmd::kEntries
  EVENT_HEADERS ansible/run_events.hpp
  EVENTS ansible::events::kAll
  SWITCH ansible "Ansible" 10)

# The OpenTofu project commands: projects and their sections, templates, the project directory's
# files, the generated configuration, and the catalogues.
quorv_module(ipc_tofu_projects
  SOURCES tofu/frame.cpp tofu/project_commands.cpp tofu/file_commands.cpp
  DEPS quorv_tofu quorv_dispatch quorv_state quorv_devops quorv_identity quorv_runtime quorv_crypto quorv_records)
quorv_ipc_area(LIBRARIES quorv_ipc_tofu_projects
  HEADERS ipc/tofu/project_entries.hpp
  LISTS tofu_cmd::kProjectEntries)

# The OpenTofu project commands: projects and their sections, templates, the project directory's
# files, the generated configuration, and the catalogues.
quorv_module(ipc_tofu_projects
  SOURCES tofu/frame.cpp tofu/project_commands.cpp tofu/file_commands.cpp
  DEPS quorv_tofu quorv_dispatch quorv_state quorv_devops quorv_identity quorv_runtime quorv_crypto quorv_records)
quorv_ipc_area(LIBRARIES quorv_ipc_tofu_projects
  HEADERS ipc/tofu/project_entries.hpp
  LISTS tofu_cmd::kProjectEntries
  SWITCH tofu "OpenTofu" 20)
# The OpenTofu commands that run the tool (streamed runs and one-shot runs), read what it leaves,
# draw the dependency graph and manage the executables.
quorv_module(ipc_tofu_runs
  SOURCES tofu/tool_place.cpp tofu/run_commands.cpp tofu/cli_commands.cpp
  DEPS quorv_ipc_tofu_projects quorv_tofu_run quorv_tofu_cli quorv_tofu_readers quorv_toolchain quorv_tofu
       quorv_dispatch quorv_state quorv_devops quorv_crypto quorv_runtime quorv_records)
quorv_ipc_area(LIBRARIES quorv_ipc_tofu_runs
  HEADERS ipc/tofu/run_entries.hpp
  LISTS tofu_cmd::kRunEntries
  EVENT_HEADERS tofu/run/events.hpp
  EVENTS tofu::events::kAll)

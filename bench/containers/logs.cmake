# The container log benchmark (scripts/bench-containers.sh): ctr_logs into an acknowledging channel
# against `podman logs` and curl on Podman's socket. Not named bench_*: it needs Podman and root.
if(TARGET quorv_log_commands_harness)
  add_executable(containers_bench_logs ${CMAKE_CURRENT_LIST_DIR}/logs_bench.cpp)
  target_include_directories(containers_bench_logs PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(containers_bench_logs PRIVATE quorv_log_commands_harness quorv_engine_open_support
                                                       quorv_testpeer_engines)
endif()

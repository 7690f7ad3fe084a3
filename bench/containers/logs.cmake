# The container log benchmark (scripts/bench-containers.sh): ctr_logs into an acknowledging channel
# against `podman logs`, `docker logs` (here and `-H ssh://`) and curl on the engines' sockets. Not
# named bench_*: it needs Podman, dockerd, sshd and root.
if(TARGET quorv_ssh_engine_host)
  add_executable(containers_bench_logs ${CMAKE_CURRENT_LIST_DIR}/logs_bench.cpp)
  target_include_directories(containers_bench_logs PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(containers_bench_logs PRIVATE quorv_ssh_engine_host quorv_engine_open_support
                                                       quorv_testpeer_engines quorv_testpeers)
endif()

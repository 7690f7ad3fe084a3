# The Kubernetes benchmark (scripts/bench-k8s.sh): k8s_pods and k8s_logs against kubectl and curl on
# the stand-in API server. Not named bench_*: it needs python3-aiohttp, kubectl and curl.
if(TARGET quorv_log_commands_harness AND TARGET quorv_testpeer_k8s)
  add_executable(k8s_bench ${CMAKE_CURRENT_LIST_DIR}/k8s_bench.cpp)
  target_include_directories(k8s_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(k8s_bench PRIVATE quorv_ipc_k8s quorv_ipc_devops quorv_log_commands_harness
                                          quorv_testpeer_k8s quorv_testpeers Boost::json)
endif()

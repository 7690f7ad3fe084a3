# One host monitoring cycle over SSH (scripts/bench-monitoring.sh): the five commands over our
# connection against `ssh` on a ControlMaster connection to the same sshd. Not named bench_*: it
# needs root and OpenSSH.
add_executable(monitoring_bench_cycle ${CMAKE_CURRENT_LIST_DIR}/cycle_bench.cpp)
target_include_directories(monitoring_bench_cycle PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(monitoring_bench_cycle PRIVATE quorv_ssh_client_fixture quorv_monitoring_parse quorv_ssh_userauth
                                                    quorv_testpeers quorv_runtime)

# The Ansible run benchmarks (scripts/bench-ansible.sh): the project copy of an ssh run against tar
# and ssh on the same sshd, and a local playbook against ansible-playbook from a shell. Not named
# bench_*: they need sshd, root and ansible-core.
add_executable(ansible_bench ${CMAKE_CURRENT_LIST_DIR}/ansible_bench.cpp)
target_include_directories(ansible_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(ansible_bench PRIVATE quorv_ipc quorv_ipc_ansible quorv_ansible quorv_testapp quorv_testshell
                      quorv_testvault quorv_testpeers quorv_ssh_client quorv_ssh_userauth quorv_state quorv_toolchain
                      Boost::json)

target_link_libraries(${name} PRIVATE quorv_tunnel quorv_ssh_forwarding quorv_ssh_userauth quorv_ssh_client
                                      quorv_testpeers quorv_runtime)

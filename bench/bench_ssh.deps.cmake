target_link_libraries(${name} PRIVATE quorv_state_ssh quorv_session_routes quorv_ssh_connect quorv_testpeers
                                      quorv_runtime quorv_crypto)

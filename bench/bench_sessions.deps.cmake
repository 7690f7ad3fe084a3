target_link_libraries(${name} PRIVATE quorv_testshell quorv_sessions quorv_vault quorv_runtime quorv_crypto)

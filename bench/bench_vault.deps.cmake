target_link_libraries(${name} PRIVATE quorv_vault quorv_runtime quorv_crypto SQLiteCpp)

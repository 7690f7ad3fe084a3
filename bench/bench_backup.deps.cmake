target_link_libraries(${name} PRIVATE quorv_backup quorv_identity quorv_vault quorv_platform quorv_runtime)

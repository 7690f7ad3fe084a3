target_link_libraries(${name} PRIVATE quorv_vault_sync quorv_runtime quorv_testpeer_sqld Boost::json)
target_compile_definitions(${name} PRIVATE QUORV_SYNC_REFERENCE="${CMAKE_CURRENT_SOURCE_DIR}/sync_reference.mjs")

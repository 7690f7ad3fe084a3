target_link_libraries(${name} PRIVATE quorv_testshell quorv_sessions quorv_vault quorv_runtime quorv_crypto)
target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

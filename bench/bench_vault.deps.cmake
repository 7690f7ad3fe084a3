target_link_libraries(${name} PRIVATE quorv_vault quorv_runtime quorv_crypto SQLiteCpp)
target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

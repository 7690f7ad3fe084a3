target_link_libraries(${name} PRIVATE quorv_identity quorv_runtime)
target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

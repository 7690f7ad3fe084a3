# The vault module is built from here as well when the tests are left out and the module list
# does not name it yet.
if(NOT TARGET quorv_vault)
  add_subdirectory(${PROJECT_SOURCE_DIR}/src/vault ${PROJECT_BINARY_DIR}/src/vault)
endif()
target_link_libraries(${name} PRIVATE quorv_vault quorv_runtime quorv_crypto SQLiteCpp)
target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

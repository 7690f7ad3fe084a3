# The identity module is built from here as well while the module list does not name it.
if(NOT TARGET quorv_identity)
  add_subdirectory(${PROJECT_SOURCE_DIR}/src/identity ${PROJECT_BINARY_DIR}/src/identity)
endif()
target_link_libraries(${name} PRIVATE quorv_identity quorv_runtime)
target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

if(NOT TARGET quorv_shell)
  add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell ${CMAKE_BINARY_DIR}/src/shell)
endif()
target_link_libraries(bench_ipc PRIVATE quorv_shell quorv_state quorv_runtime)

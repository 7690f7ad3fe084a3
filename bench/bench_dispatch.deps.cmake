target_link_libraries(${name} PRIVATE quorv_ipc)

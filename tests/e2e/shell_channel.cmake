# The shell in headless mode driven by real headless Chromium (playwright-core from the front
# end's node_modules): the page loads, calls go through its WebSocket, back-end events arrive.
add_executable(shell_headless_driver ${CMAKE_CURRENT_LIST_DIR}/shell_headless_driver.cpp)
target_link_libraries(shell_headless_driver PRIVATE quorv_shell quorv_ipc quorv_state quorv_runtime)

quorv_test_needs(e2e.shell_channel PROGRAMS node chromium)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.shell_channel
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/shell_channel.mjs $<TARGET_FILE:shell_headless_driver>)
  set_tests_properties(e2e.shell_channel PROPERTIES
    LABELS e2e TIMEOUT 300
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;CHROMIUM=${CHROMIUM_PROGRAM}")
endif()

# The terminal view and the work area in headless Chromium against the real application and a
# local key-only sshd (root: it makes a throw-away user).
find_program(NODE_PROGRAM node)
find_program(CHROMIUM_PROGRAM chromium)
if(NODE_PROGRAM AND CHROMIUM_PROGRAM AND EXISTS /usr/sbin/sshd)
  add_test(NAME e2e.frontend_terminal
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_terminal.sh $<TARGET_FILE:quorv_test_devices> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_terminal PROPERTIES LABELS e2e TIMEOUT 240)
endif()

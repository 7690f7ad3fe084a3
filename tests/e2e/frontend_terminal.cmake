# The terminal view and the work area in headless Chromium against the real application and a
# local key-only sshd (root: it makes a throw-away user).
quorv_test_needs(e2e.frontend_terminal PROGRAMS node chromium FILES /usr/sbin/sshd)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_terminal
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_terminal.sh $<TARGET_FILE:quorv_test_devices> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_terminal PROPERTIES LABELS e2e TIMEOUT 480)
endif()

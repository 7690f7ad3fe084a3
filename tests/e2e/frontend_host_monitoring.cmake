# Host monitoring in the status bar in headless Chromium against the real application (its page
# embedded) and a local key-only sshd (root: it makes a throw-away user).
quorv_test_needs(e2e.frontend_host_monitoring PROGRAMS node chromium FILES /usr/sbin/sshd
  ${PROJECT_SOURCE_DIR}/frontend/e2e/host-monitoring.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_host_monitoring
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_host_monitoring.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_host_monitoring PROPERTIES PROCESSORS 1 COST 21 LABELS e2e TIMEOUT 480 SKIP_RETURN_CODE 77)
endif()

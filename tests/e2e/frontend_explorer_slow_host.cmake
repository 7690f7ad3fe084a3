# The file explorer against a real sshd (root only) whose listing of one folder trickles without
# end: leaving that folder cancels its listing, on the host too, as often as the user leaves it.
quorv_test_needs(e2e.frontend_explorer_slow_host PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/explorer_slow_host.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_explorer_slow_host
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/explorer_slow_host.mjs)
  set_tests_properties(e2e.frontend_explorer_slow_host PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

# The tunnels panel of the front end against the real application, a real sshd and a web server
# behind it (root only).
quorv_test_needs(e2e.frontend_tunnels PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/tunnels.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_tunnels
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/tunnels.mjs)
  set_tests_properties(e2e.frontend_tunnels PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

# The SSH terminal of the front end against the real application and a real sshd (root only).
quorv_test_needs(e2e.frontend_ssh_terminal PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/ssh-terminal.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_ssh_terminal
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/ssh-terminal.mjs)
  set_tests_properties(e2e.frontend_ssh_terminal PROPERTIES COST 26 LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

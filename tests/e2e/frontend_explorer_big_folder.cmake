# The file explorer against a real sshd (root only) on a folder of 100,000 entries: listed in full
# in pieces, counted, drawn a screen at a time, scrolled to its last entry and filtered.
quorv_test_needs(e2e.frontend_explorer_big_folder PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/explorer_big_folder.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_explorer_big_folder
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/explorer_big_folder.mjs)
  set_tests_properties(e2e.frontend_explorer_big_folder PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

# Taken names in the explorer, against the real application and a real sshd (root only): an
# upload (picked in the page and dropped on the window), a download to a typed path and an
# archive run onto a name that exists ask "... already exists" first; Cancel leaves the file as it
# was, Keep both writes name-1.ext beside it, Replace writes over it, and Apply to all answers once
# for several files.
quorv_test_needs(e2e.frontend_explorer_overwrite PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/explorer-overwrite.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_explorer_overwrite
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/explorer-overwrite.mjs)
  set_tests_properties(e2e.frontend_explorer_overwrite PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

# The file explorer panel against the real application and a real sshd (root only): browse, new
# folder, rename, delete, preview, uploads by a dropped file, a download to a typed path, and a
# compress with its progress.
quorv_test_needs(e2e.frontend_explorer PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/explorer.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_explorer
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/explorer.mjs)
  set_tests_properties(e2e.frontend_explorer PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

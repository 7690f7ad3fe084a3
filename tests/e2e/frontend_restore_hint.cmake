# The hints over restoring a backup in the nine languages against the real application in headless
# mode: the first-run import dialog's and the Backup page's hints name the buttons to press.
quorv_test_needs(e2e.frontend_restore_hint PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/restore-hint.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_restore_hint
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/restore-hint.mjs)
  set_tests_properties(e2e.frontend_restore_hint PROPERTIES LABELS e2e TIMEOUT 600)
endif()

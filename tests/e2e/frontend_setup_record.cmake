# The finished first-run setup is kept by the back end: a second browser profile on the same data
# folder, and an older install's page, show no wizard.
quorv_test_needs(e2e.frontend_setup_record PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/setup-record.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_setup_record
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/setup-record.mjs)
  set_tests_properties(e2e.frontend_setup_record PROPERTIES LABELS e2e TIMEOUT 420)
endif()

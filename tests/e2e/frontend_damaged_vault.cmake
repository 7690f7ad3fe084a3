# A vault whose file was damaged between two runs, as the page lists it, against the real program
# in headless mode restarted over the same data.
quorv_test_needs(e2e.frontend_damaged_vault PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/damaged-vault.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_damaged_vault
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend e2e/damaged-vault.mjs)
  set_tests_properties(e2e.frontend_damaged_vault PROPERTIES COST 6 LABELS e2e TIMEOUT 300)
endif()

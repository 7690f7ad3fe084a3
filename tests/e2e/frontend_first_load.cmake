# What the page fetches before the vault is open, against the real application in headless mode: the
# lock screen at the start without the shell's and the pages' code, the shell's "Loading..." state
# at unlock, and a terminal whose stylesheet's first request fails.
quorv_test_needs(e2e.frontend_first_load PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/first-load.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_first_load
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend e2e/first-load.mjs)
  set_tests_properties(e2e.frontend_first_load PROPERTIES PROCESSORS 1 COST 10 LABELS e2e TIMEOUT 420)
endif()

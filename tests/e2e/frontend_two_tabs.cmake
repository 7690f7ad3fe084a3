# Two browser tabs on the real headless application: one window label, one page at a time.
quorv_test_needs(e2e.frontend_two_tabs PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/two-tabs.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_two_tabs
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_app.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend e2e/two-tabs.mjs)
  set_tests_properties(e2e.frontend_two_tabs PROPERTIES PROCESSORS 1 COST 21 LABELS e2e TIMEOUT 420)
endif()

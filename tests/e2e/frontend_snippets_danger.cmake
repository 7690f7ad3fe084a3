# Snippets run in a local terminal tab of `quorv_test_devices --headless` in headless Chromium: a
# destructive one asks first with the guard's reason, Cancel leaves the folder it names, a plain one
# runs unasked.
quorv_test_needs(e2e.frontend_snippets_danger PROGRAMS node chromium bash
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/snippets-danger.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_snippets_danger
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend e2e/snippets-danger.mjs)
  set_tests_properties(e2e.frontend_snippets_danger PROPERTIES LABELS e2e TIMEOUT 480 SKIP_RETURN_CODE 77)
endif()

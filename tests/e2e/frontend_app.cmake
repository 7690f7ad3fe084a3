# The real application in headless mode with the embedded front end, driven by headless Chromium.
quorv_test_needs(e2e.frontend_app PROGRAMS node chromium FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/run.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_app
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_app.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_app PROPERTIES LABELS e2e TIMEOUT 420)
endif()

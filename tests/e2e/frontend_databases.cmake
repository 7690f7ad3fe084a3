# The databases page of the front end against the real application in headless mode: the page
# switch, the connection editor's rules, and the commands' own rejections shown as they are.
quorv_test_needs(e2e.frontend_databases PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/databases.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_databases
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/databases.mjs)
  set_tests_properties(e2e.frontend_databases PROPERTIES LABELS e2e TIMEOUT 480)
endif()

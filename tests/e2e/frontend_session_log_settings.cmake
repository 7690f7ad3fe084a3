# The session-logging rows of the settings dialog against the real application in headless mode.
quorv_test_needs(e2e.frontend_session_log_settings PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/session-log-settings.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_session_log_settings
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/session-log-settings.mjs)
  set_tests_properties(e2e.frontend_session_log_settings PROPERTIES LABELS e2e TIMEOUT 420)
endif()

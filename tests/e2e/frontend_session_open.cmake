# Saved desktop sessions opened from the sidebar on the real headless application: a double-click
# opens one session and the list stays under the pointer; the status bar and the lock screen tell
# the open sessions as they are.
quorv_test_needs(e2e.frontend_session_open PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/session-open.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_session_open
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/session-open.mjs)
  set_tests_properties(e2e.frontend_session_open PROPERTIES LABELS e2e TIMEOUT 420)
endif()

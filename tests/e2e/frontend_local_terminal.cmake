# Local terminal tabs in headless Chromium against the real application: opened from the start
# page and with Ctrl+T, a shell that computes and resizes, a tab whose close ends its shell, and
# the default-shell row of the settings.
quorv_test_needs(e2e.frontend_local_terminal PROGRAMS node chromium)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_local_terminal
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_local_terminal.sh $<TARGET_FILE:quorv_test_devices> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_local_terminal PROPERTIES PROCESSORS 1 COST 21 LABELS e2e TIMEOUT 480)
endif()

# A serial console tab against the real application in headless mode, on a socat pty pair.
quorv_test_needs(e2e.frontend_serial_console PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/serial-console.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_serial_console
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_serial_console.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_serial_console PROPERTIES LABELS e2e TIMEOUT 420 SKIP_RETURN_CODE 77)
endif()

# Fingers on a remote desktop through the browser's touch input, against the real application in
# headless mode and the scripted RDP server with its touch input channel and without one.
quorv_test_needs(e2e.frontend_rdp_touch PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/rdp-touch.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_rdp_touch
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/rdp-touch.mjs)
  set_tests_properties(e2e.frontend_rdp_touch PROPERTIES LABELS e2e TIMEOUT 420
    ENVIRONMENT "QUORV_E2E_RDP_TOUCH_PEER=$<TARGET_FILE:quorv_test_rdp_touch>")
endif()

# A saved RDP session's desktop tab against the real application in headless mode and a real
# freerdp-shadow-cli on an Xvfb display of the test's own.
quorv_test_needs(e2e.frontend_rdp_desktop PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/rdp-desktop.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_rdp_desktop
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_rdp_desktop.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_rdp_desktop PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()

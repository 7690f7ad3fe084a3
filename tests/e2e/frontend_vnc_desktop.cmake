# A saved VNC session's desktop tab against the real application in headless mode and a real Xvnc
# (VNC password) whose display the test draws on and reads.
quorv_test_needs(e2e.frontend_vnc_desktop PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/vnc-desktop.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_vnc_desktop
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_vnc_desktop.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_vnc_desktop PROPERTIES PROCESSORS 1 COST 43 LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()

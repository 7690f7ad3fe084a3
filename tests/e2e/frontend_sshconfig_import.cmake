# Hosts of ~/.ssh/config (Include, Match exec, ProxyJump, a weakening) imported by the front end
# against the real application in headless mode, the options report with ticks that survive a
# restart, and RDP hosts imported from pasted JSON.
quorv_test_needs(e2e.frontend_sshconfig_import PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/sshconfig-import.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_sshconfig_import
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/sshconfig-import.mjs)
  set_tests_properties(e2e.frontend_sshconfig_import PROPERTIES LABELS e2e TIMEOUT 480 SKIP_RETURN_CODE 77)
endif()

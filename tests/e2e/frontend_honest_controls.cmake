# Keyboard focus, the clipboard and controls of screens this build lacks, against the real
# application in headless mode (a pasted key read back through the back end, a guarded session edit).
# The plug-in registry is a closed port on this computer, so the wizard's plugins step finds none.
quorv_test_needs(e2e.frontend_honest_controls PROGRAMS node chromium ssh-keygen
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/honest-controls.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_honest_controls
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices> ${PROJECT_SOURCE_DIR}/frontend
      e2e/honest-controls.mjs)
  set_tests_properties(e2e.frontend_honest_controls PROPERTIES LABELS e2e TIMEOUT 480
    ENVIRONMENT "QUORV_TEST_PLUGIN_REGISTRY=http://127.0.0.1:1/plugins.json")
endif()

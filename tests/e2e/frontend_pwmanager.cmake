# The password-manager screens against the real application in headless mode and the stand-in
# passbolt client.
quorv_test_needs(e2e.frontend_pwmanager PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/pwmanager.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_pwmanager
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_pwmanager.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/peers/fake_passbolt/passbolt)
  set_tests_properties(e2e.frontend_pwmanager PROPERTIES LABELS e2e TIMEOUT 480)
endif()

# The password-manager screens against the real application in headless mode and the stand-in
# passbolt client.
find_program(NODE_PROGRAM node)
find_program(CHROMIUM_PROGRAM chromium)
if(NODE_PROGRAM AND CHROMIUM_PROGRAM AND EXISTS ${PROJECT_SOURCE_DIR}/frontend/e2e/pwmanager.mjs)
  add_test(NAME e2e.frontend_pwmanager
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_pwmanager.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/peers/fake_passbolt/passbolt)
  set_tests_properties(e2e.frontend_pwmanager PROPERTIES LABELS e2e TIMEOUT 240)
endif()

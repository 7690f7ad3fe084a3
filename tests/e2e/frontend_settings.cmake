# The settings dialog against the real application in headless mode, with a loopback TLS theme
# registry as its default registry.
quorv_test_needs(e2e.frontend_settings PROGRAMS node chromium openssl
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/settings-dialog.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_settings
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_settings.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/peers/theme_registry.py)
  set_tests_properties(e2e.frontend_settings PROPERTIES LABELS e2e TIMEOUT 480)
endif()

# The plugin screens of `quorv_test_devices --headless` with a plugins folder made by the test
# holding two small Lua plugins: the wizard's plugins step, the Plugins settings page, discovery
# with the permission question, the plugins panel with a plugin's elements, an action and its
# notice toast, and the marketplace against the test registry (TLS on 127.0.0.1, throwaway CA):
# install, update badge, update.
quorv_test_needs(e2e.frontend_plugins PROGRAMS node chromium openssl
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/plugins.mjs ${PROJECT_SOURCE_DIR}/tests/peers/plugin_registry.py)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_plugins
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend e2e/plugins.mjs)
  set_tests_properties(e2e.frontend_plugins PROPERTIES LABELS e2e TIMEOUT 480 SKIP_RETURN_CODE 77
    ENVIRONMENT "QUORV_PLUGIN_REGISTRY_PEER=${PROJECT_SOURCE_DIR}/tests/peers/plugin_registry.py")
endif()

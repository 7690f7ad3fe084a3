# The vault path of the front end against the real application in headless mode: first run,
# vaults and items, saved sessions in folders, lock and unlock, and a restart over the same data.
# The real program with an in-process security key and key store, so the page can enrol and use a key.
add_executable(quorv_test_devices ${CMAKE_CURRENT_LIST_DIR}/quorv_test_devices.cpp)
target_link_libraries(quorv_test_devices PRIVATE quorv_app quorv_platform)

quorv_test_needs(e2e.frontend_vault_flow PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/vault-flow.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_vault_flow
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend e2e/vault-flow.mjs)
  # The plug-in registry is a closed port on this computer, so the wizard's plugins step finds none.
  set_tests_properties(e2e.frontend_vault_flow PROPERTIES COST 26 LABELS e2e TIMEOUT 480
    ENVIRONMENT "QUORV_TEST_PLUGIN_REGISTRY=http://127.0.0.1:1/plugins.json")
endif()

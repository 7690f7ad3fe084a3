# Registries that cannot be reached (closed ports on 127.0.0.1): the recipes' Browse tab and the
# plug-in marketplace show the language's short sentence with the fetch's words under Details, in
# each of the nine languages.
quorv_test_needs(e2e.frontend_registry_failures PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/registry-failures.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_registry_failures
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend e2e/registry-failures.mjs)
  set_tests_properties(e2e.frontend_registry_failures PROPERTIES LABELS e2e TIMEOUT 600 RESOURCE_LOCK e2e_one_at_a_time
    ENVIRONMENT "QUORV_TEST_RECIPE_REGISTRY=https://127.0.0.1:1/recipes.json;QUORV_TEST_PLUGIN_REGISTRY=http://127.0.0.1:1/plugins.json")
endif()

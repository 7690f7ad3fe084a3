# Closing Recipes → Browse or Plugins → Marketplace while the registry is silent gives up the fetch:
# it answers "Cancelled.", the registry (the test recipe registry, TLS on 127.0.0.1 with a throwaway
# CA) sees its client hang up, and opening the view again fetches afresh.
quorv_test_needs(e2e.frontend_fetch_cancel PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/fetch-cancel.mjs ${PROJECT_SOURCE_DIR}/tests/peers/recipe_registry.py)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_fetch_cancel
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend e2e/fetch-cancel.mjs)
  set_tests_properties(e2e.frontend_fetch_cancel PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time
    ENVIRONMENT "QUORV_RECIPE_REGISTRY_PEER=${PROJECT_SOURCE_DIR}/tests/peers/recipe_registry.py")
endif()

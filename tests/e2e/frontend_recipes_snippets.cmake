# The snippets and recipes panels of `quorv_test_devices --headless` against a real sshd and the
# test recipe registry (TLS on 127.0.0.1, throwaway CA) named through the launcher's start-up
# options (root only).
quorv_test_needs(e2e.frontend_recipes_snippets PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/recipes-snippets.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_recipes_snippets
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend e2e/recipes-snippets.mjs)
  set_tests_properties(e2e.frontend_recipes_snippets PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time
    ENVIRONMENT "QUORV_RECIPE_REGISTRY_PEER=${PROJECT_SOURCE_DIR}/tests/peers/recipe_registry.py")
endif()

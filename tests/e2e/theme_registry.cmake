# The theme commands of `quorv_test_devices --headless` against the test theme registry (TLS on
# 127.0.0.1, throwaway CA), named through the launcher's start-up options.
quorv_test_needs(e2e.theme_registry PROGRAMS node chromium)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.theme_registry
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/theme_registry.mjs $<TARGET_FILE:quorv_test_devices>
            ${PROJECT_SOURCE_DIR}/tests/peers/theme_registry.py)
  set_tests_properties(e2e.theme_registry PROPERTIES
    LABELS e2e TIMEOUT 300
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;CHROMIUM=${CHROMIUM_PROGRAM}")
endif()

# The page's system lock and notification sound against the real application in headless mode,
# whose lock watcher follows a fake logind on a private system bus.
quorv_test_needs(e2e.frontend_system_lock PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/system-lock.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_system_lock
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_system_lock.sh $<TARGET_FILE:quorv_test_devices>
            ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/integration/lockwatch/fake_logind.py)
  set_tests_properties(e2e.frontend_system_lock PROPERTIES LABELS e2e TIMEOUT 420)
endif()

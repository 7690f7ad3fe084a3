# The Redis browser against the real application and a real redis-server 7 it starts itself
# (127.0.0.1, a free port, a password, its own folder): connection, scan, edits, console, Info.
quorv_test_needs(e2e.frontend_db_redis
  PROGRAMS node chromium redis-server redis-cli
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/db-redis.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_db_redis
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/db-redis.mjs)
  set_tests_properties(e2e.frontend_db_redis PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

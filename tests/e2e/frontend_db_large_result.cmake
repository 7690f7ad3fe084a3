# A query result past one message in headless Chromium against the real application and a real
# PostgreSQL 15 (root only: it runs under its own user): the tab says the result was cut at the
# message size and that an export gets every row, and the page answers a timer and a click while
# it reads the reply.
set(pg_bin /usr/lib/postgresql/15/bin)
quorv_test_needs(e2e.frontend_db_large_result PROGRAMS node chromium psql setpriv
  FILES ${pg_bin}/postgres ${pg_bin}/initdb ${PROJECT_SOURCE_DIR}/frontend/e2e/db-large-result.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_db_large_result
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/db-large-result.mjs)
  set_tests_properties(e2e.frontend_db_large_result PROPERTIES LABELS e2e TIMEOUT 480 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

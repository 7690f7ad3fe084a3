# The query tab's two AI actions in headless Chromium against the real application, a real
# PostgreSQL 15 (root only: it runs under its own user) and the loopback TLS chat-completions
# stand-in of tests/peers: the assistant opens and the service receives the question naming the
# engine, followed by the statement.
set(pg_bin /usr/lib/postgresql/15/bin)
quorv_test_needs(e2e.frontend_db_ai PROGRAMS node chromium openssl psql setpriv
  FILES ${pg_bin}/postgres ${pg_bin}/initdb ${PROJECT_SOURCE_DIR}/frontend/e2e/db-ai.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_db_ai
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_db_ai.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/peers/ai_service.py)
  set_tests_properties(e2e.frontend_db_ai PROPERTIES LABELS e2e TIMEOUT 480 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

# The databases page's backup, restore and CSV import dialogs against the real application and a
# real PostgreSQL 15 it reaches on 127.0.0.1 (root only: the server runs under its own user).
set(pg_bin /usr/lib/postgresql/15/bin)
quorv_test_needs(e2e.frontend_db_transfers
  PROGRAMS node chromium psql openssl setpriv mariadbd mariadb-install-db mariadb
  FILES ${pg_bin}/postgres ${pg_bin}/initdb ${PROJECT_SOURCE_DIR}/frontend/e2e/db-transfers.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_db_transfers
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/db-transfers.mjs)
  set_tests_properties(e2e.frontend_db_transfers PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

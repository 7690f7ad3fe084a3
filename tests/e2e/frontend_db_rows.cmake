# Row edits, exports and the server monitor against the real application and real servers:
# PostgreSQL 15 and MariaDB started by the script itself on 127.0.0.1 (root only: the servers run
# under their own users).
set(pg_bin /usr/lib/postgresql/15/bin)
quorv_test_needs(e2e.frontend_db_rows
  PROGRAMS node chromium mariadbd mariadb-install-db mariadb psql openssl setpriv
  FILES ${pg_bin}/postgres ${pg_bin}/initdb ${PROJECT_SOURCE_DIR}/frontend/e2e/db-rows.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_db_rows
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/db-rows.mjs)
  set_tests_properties(e2e.frontend_db_rows PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

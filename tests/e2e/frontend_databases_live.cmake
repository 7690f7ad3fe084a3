# The databases page against the real application and real servers it reaches: PostgreSQL 15
# through a saved SSH session of a real sshd, MariaDB directly and through an open terminal tab,
# detection by the real `ss` on the SSH host (root only: the servers run under other users).
set(pg_bin /usr/lib/postgresql/15/bin)
quorv_test_needs(e2e.frontend_databases_live
  PROGRAMS node chromium sshd mariadbd mariadb-install-db mariadb psql openssl setpriv ss useradd
  FILES ${pg_bin}/postgres ${pg_bin}/initdb ${PROJECT_SOURCE_DIR}/frontend/e2e/databases-live.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_databases_live
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/databases-live.mjs)
  set_tests_properties(e2e.frontend_databases_live PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

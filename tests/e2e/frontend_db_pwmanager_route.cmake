# A PostgreSQL connection through a saved SSH session whose password is a password-manager entry:
# the real application, a real sshd and PostgreSQL 15 (root only: the servers run under other
# users) and the stand-in Passbolt client.
set(pg_bin /usr/lib/postgresql/15/bin)
quorv_test_needs(e2e.frontend_db_pwmanager_route
  PROGRAMS node chromium sshd psql openssl setpriv useradd
  FILES ${pg_bin}/postgres ${pg_bin}/initdb ${PROJECT_SOURCE_DIR}/frontend/e2e/db-pwmanager-route.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_db_pwmanager_route
    COMMAND ${CMAKE_COMMAND} -E env QUORV_E2E_PASSBOLT=${PROJECT_SOURCE_DIR}/tests/peers/fake_passbolt/passbolt
      ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/db-pwmanager-route.mjs)
  set_tests_properties(e2e.frontend_db_pwmanager_route PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

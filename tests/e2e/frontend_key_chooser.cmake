# The session editor's key choice against the real application in headless mode: a typed .pub
# path and the private keys offered beside it, a pasted key imported into the vault with its
# fingerprint, the session that keeps it, and forgetting it.
quorv_test_needs(e2e.frontend_key_chooser PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/key-chooser.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_key_chooser
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/key-chooser.mjs)
  set_tests_properties(e2e.frontend_key_chooser PROPERTIES LABELS e2e TIMEOUT 480 SKIP_RETURN_CODE 77)
endif()

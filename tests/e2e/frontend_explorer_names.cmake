# File names that are not UTF-8 or hide characters in the explorer, against the real application
# and a real sshd (root only): a latin-1 folder opens, a latin-1 file downloads byte for byte, has
# its name and path copied as the shell word of their bytes, is saved from the editor (the listing
# shows the new size) and renamed; the latin-1 folder is packed, unpacked beside itself and deleted;
# bidi and zero-width characters are drawn as escapes.
quorv_test_needs(e2e.frontend_explorer_names PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/explorer-names.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_explorer_names
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/explorer-names.mjs)
  set_tests_properties(e2e.frontend_explorer_names PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

# The controls of a browser page against the real application and a real sshd (root only): the
# explorer's upload button and a drop on the page, the editor inside the page, the download folder
# of the XDG user dirs, no window buttons a browser tab cannot use, and "Close & disconnect".
quorv_test_needs(e2e.frontend_browser_mode PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/browser-mode.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_browser_mode
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/browser-mode.mjs)
  set_tests_properties(e2e.frontend_browser_mode PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

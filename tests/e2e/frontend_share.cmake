# Terminal sharing between two back ends and two headless Chromium instances inside a private
# network namespace; skipped where `unshare -n` is not permitted.
quorv_test_needs(e2e.frontend_share PROGRAMS node chromium unshare ip)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_share
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_share.sh $<TARGET_FILE:quorv_test_devices> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_share PROPERTIES PROCESSORS 1 LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()

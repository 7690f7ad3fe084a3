# Terminal sharing between two back ends and two headless Chromium instances inside a private
# network namespace; skipped where `unshare -n` is not permitted.
find_program(NODE_PROGRAM node)
find_program(CHROMIUM_PROGRAM chromium)
find_program(UNSHARE_PROGRAM unshare)
find_program(IP_PROGRAM ip PATHS /usr/sbin /sbin)
if(NODE_PROGRAM AND CHROMIUM_PROGRAM AND UNSHARE_PROGRAM AND IP_PROGRAM)
  add_test(NAME e2e.frontend_share
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_share.sh $<TARGET_FILE:quorv_test_devices> ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_share PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

# The toolchain against the real application in headless mode: an OpenTofu install from a loopback
# TLS release feed (tests/peers/release_feed.py) as its feed, and the DevOps page's status lines.
quorv_test_needs(e2e.frontend_toolchain PROGRAMS node chromium openssl
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/toolchain.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_toolchain
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_toolchain.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/peers/release_feed.py)
  set_tests_properties(e2e.frontend_toolchain PROPERTIES LABELS e2e TIMEOUT 480)
endif()

# The OpenTofu page against the real application in headless mode, with the stand-in tofu of
# tests/peers first on PATH and the loopback TLS release feed: install, template, edit, generate,
# plan, the saved plan, apply, state and workspaces, and a plan over SSH to a local key-only sshd
# (root: it makes a throw-away user).
quorv_test_needs(e2e.frontend_tofu PROGRAMS node chromium openssl
  FILES /usr/sbin/sshd ${PROJECT_SOURCE_DIR}/frontend/e2e/tofu.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_tofu
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_tofu.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/peers/release_feed.py
      ${PROJECT_SOURCE_DIR}/tests/peers/fake_tofu.py)
  set_tests_properties(e2e.frontend_tofu PROPERTIES LABELS e2e TIMEOUT 480)
endif()

# The AI page and the AI assistant panel in headless Chromium against the real application, with
# the loopback TLS chat-completions and model-list stand-in of tests/peers: validate, the model
# list, and a panel run whose proposed command runs in a local terminal tab after approval, with
# its output sent back in the follow-up; as root, the same in an SSH tab on a local sshd (a
# throw-away user, as the SSH terminal checks make).
quorv_test_needs(e2e.frontend_ai PROGRAMS node chromium openssl
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/ai.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_ai
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_ai.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/peers/ai_service.py)
  set_tests_properties(e2e.frontend_ai PROPERTIES LABELS e2e TIMEOUT 480 RESOURCE_LOCK e2e_one_at_a_time)
endif()

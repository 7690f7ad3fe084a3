# Closing a container host or its terminal tab gives up its lists: the real application with a
# Docker engine on a Unix socket whose lists never end (opened by the real docker client, here and
# through a root sshd's sessions) and a Podman service of its own (the test service program of
# tests/peers); the lists left answer "Cancelled." and free their places, so the other host lists.
quorv_test_needs(e2e.frontend_containers_cancel
  PROGRAMS node chromium podman runc conmon busybox docker sshd useradd
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/containers-cancel.mjs ${PROJECT_SOURCE_DIR}/frontend/e2e/drip-engine.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_containers_cancel
    COMMAND ${CMAKE_COMMAND} -E env QUORV_E2E_PODMAN_PEER=$<TARGET_FILE:quorv_test_podman>
      ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/containers-cancel.mjs)
  set_tests_properties(e2e.frontend_containers_cancel PROPERTIES LABELS e2e TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

# The containers page against the real application and a Podman service of its own (the test
# service program of tests/peers): hosts, stacks, actions, inspect, logs, files and the shell, and
# the same service through a terminal tab's connection to a local sshd (root: a throw-away user).
quorv_test_needs(e2e.frontend_containers
  PROGRAMS node chromium podman runc conmon busybox
  FILES /usr/sbin/sshd ${PROJECT_SOURCE_DIR}/frontend/e2e/containers.mjs ${PROJECT_SOURCE_DIR}/frontend/e2e/podman-peer.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_containers
    COMMAND ${CMAKE_COMMAND} -E env QUORV_E2E_PODMAN_PEER=$<TARGET_FILE:quorv_test_podman>
      ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/containers.mjs)
  set_tests_properties(e2e.frontend_containers PROPERTIES COST 23 LABELS e2e TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

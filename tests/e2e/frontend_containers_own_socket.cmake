# Podman on this computer on a socket of its own: the real application (root, no CONTAINER_HOST)
# and a rootless Podman service that a throw-away user runs on a socket in its own folder; the host
# dialog offers the system's socket, refuses a relative path and a path that is no socket, and with
# the user's socket the page lists the containers made there and the shell button of a running one
# opens a terminal inside it through that socket.
quorv_test_needs(e2e.frontend_containers_own_socket
  PROGRAMS node chromium podman busybox setpriv useradd tar
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/containers-own-socket.mjs ${PROJECT_SOURCE_DIR}/frontend/e2e/rootless-podman.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_containers_own_socket
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/containers-own-socket.mjs)
  set_tests_properties(e2e.frontend_containers_own_socket PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

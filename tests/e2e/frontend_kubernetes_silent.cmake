# Leaving a Kubernetes cluster whose API server never answers its lists, against the real
# application and two stand-in API servers of tests/peers (k8s_api.py under /usr/bin/python3): the
# close answers at once, every list of the silent cluster ends on the page's socket with a sentence
# well before its own limit, and the other cluster's pods are shown.
quorv_test_needs(e2e.frontend_kubernetes_silent
  PROGRAMS node chromium openssl
  FILES /usr/bin/python3 ${PROJECT_SOURCE_DIR}/frontend/e2e/kubernetes-silent.mjs ${PROJECT_SOURCE_DIR}/tests/peers/k8s_api.py)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_kubernetes_silent
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/kubernetes-silent.mjs)
  set_tests_properties(e2e.frontend_kubernetes_silent PROPERTIES LABELS e2e TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

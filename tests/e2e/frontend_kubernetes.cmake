# The Kubernetes page against the real application, the stand-in API server of tests/peers
# (k8s_api.py under /usr/bin/python3) and the stand-in helm (fake_helm.py): a cluster from a pasted
# kubeconfig, pods and their pills, Problems only, pod logs and files, scale to zero and Restore,
# delete, restart, a Secret masked then revealed, an edit meeting the conflict panel, and a Helm
# release's detail and rollback.
quorv_test_needs(e2e.frontend_kubernetes
  PROGRAMS node chromium openssl
  FILES /usr/bin/python3 ${PROJECT_SOURCE_DIR}/frontend/e2e/kubernetes.mjs ${PROJECT_SOURCE_DIR}/tests/peers/k8s_api.py
    ${PROJECT_SOURCE_DIR}/tests/peers/fake_helm.py)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_kubernetes
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/kubernetes.mjs)
  set_tests_properties(e2e.frontend_kubernetes PROPERTIES LABELS e2e TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK e2e_one_at_a_time)
endif()

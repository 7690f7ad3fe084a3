# The OpenTofu and Ansible pages against the real application in headless mode (the stand-in tofu of
# tests/peers and the system's ansible): the page, its welcome, its bar and the bar's buttons have
# the Containers page's computed styles.
quorv_test_needs(e2e.frontend_devops_styles PROGRAMS node chromium ansible
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/devops-styles.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_devops_styles
    COMMAND ${CMAKE_COMMAND} -E env FAKE_TOFU=${PROJECT_SOURCE_DIR}/tests/peers/fake_tofu.py
      ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/devops-styles.mjs)
  set_tests_properties(e2e.frontend_devops_styles PROPERTIES LABELS e2e TIMEOUT 600)
endif()

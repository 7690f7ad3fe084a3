# The Ansible page against the real application in headless mode, with Debian's ansible-core on
# PATH: engines, a new project, hosts from saved sessions, the INI preview and write, a playbook on
# this machine with its parsed recap, a vault file, and a playbook over SSH to a local key-only
# sshd (root: it makes a throw-away user).
quorv_test_needs(e2e.frontend_ansible PROGRAMS node chromium ansible-playbook ansible-vault
  FILES /usr/sbin/sshd ${PROJECT_SOURCE_DIR}/frontend/e2e/ansible.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_ansible
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_ansible.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend)
  set_tests_properties(e2e.frontend_ansible PROPERTIES COST 22 LABELS e2e TIMEOUT 480)
endif()

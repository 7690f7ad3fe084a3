# A RemoteApp program named in the RDP quick connect, against the real application in headless
# mode and the scripted RDP server with its RemoteApp channel.
quorv_test_needs(e2e.frontend_rdp_remote_app PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/rdp-remote-app.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_rdp_remote_app
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/rdp-remote-app.mjs)
  set_tests_properties(e2e.frontend_rdp_remote_app PROPERTIES LABELS e2e TIMEOUT 420
    ENVIRONMENT "QUORV_E2E_RDP_RAIL_PEER=$<TARGET_FILE:quorv_test_rdp_rail>")
endif()
